import QtQuick
import ZiloMail

// The mail shell of "/mail" (placeholder until the mailbox views arrive).
RoutePlaceholder {
    objectName: "mailShell"
    route: "/mail"
}

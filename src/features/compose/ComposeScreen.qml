import QtQuick
import ZiloMail

// The compose page of "/compose"; `draft` is the navigation's extra value (a draft or nothing).
// Placeholder until the compose form is built.
RoutePlaceholder {
    objectName: "composeScreen"
    property var draft
    route: "/compose"
}

import QtQuick
import ZiloMail

// The settings page of "/mail/settings", above the mail shell (placeholder until it is built).
RoutePlaceholder {
    objectName: "settingsScreen"
    route: "/mail/settings"
}

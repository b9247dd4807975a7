import QtQuick
import ZiloMail

// The mail shell of "/mail". Until the mailbox panes arrive it holds the top bar with the
// account menu (so the account can be seen and signed out of) above a placeholder that names
// the route. The top bar is shown at every width here; the narrow layouts get their own header.
Rectangle {
    id: shell
    objectName: "mailShell"
    color: Theme.zilo.background

    Item {
        id: topBar
        objectName: "mailTopBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        height: Math.max(account.implicitHeight, 40) + 20

        ZiloWordmark {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            size: 24
        }
        AccountMenu {
            id: account
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: Providers.hasAccount
            email: Providers.auth.accountEmail
            displayName: Providers.auth.accountDisplayName
        }
    }

    RoutePlaceholder {
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        route: "/mail"
    }
}

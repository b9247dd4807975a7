import QtQuick
import ZiloMail

// The mailbox screen of "/mail". From 1280 wide: the full folder sidebar, the top bar with the
// account menu, and the list and reading panels side by side. Narrower: the folder rail, the top
// bar (the only way to the account until the rail has its settings tile), and one panel with
// the list, or the open message.
Rectangle {
    id: shell
    objectName: "mailShell"
    color: Theme.zilo.background
    readonly property bool wide: width >= 1280
    readonly property bool messageOpen: MessageListLogic.openFolder !== ""

    // Escape closes the open message.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape && event.modifiers === Qt.NoModifier && shell.messageOpen) {
            Providers.closeMessage()
            event.accepted = true
        }
    }

    FolderSidebar {
        id: sidebar
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: shell.wide ? 232 : 72
        rail: !shell.wide
    }

    Item {
        id: main
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: sidebar.right
        anchors.right: parent.right
        anchors.leftMargin: shell.wide ? 4 : 0
        anchors.rightMargin: shell.wide ? 16 : 12
        anchors.bottomMargin: shell.wide ? 16 : 12

        Item {
            id: topBar
            objectName: "mailTopBar"
            width: parent.width
            height: Math.max(account.implicitHeight, 40) + 20
            AccountMenu {
                id: account
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: Providers.hasAccount
                email: Providers.auth.accountEmail
                displayName: Providers.auth.accountDisplayName
            }
        }

        MailPanel {
            id: listPanel
            anchors.top: topBar.bottom
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            width: shell.wide ? 400 : parent.width
            visible: shell.wide || !shell.messageOpen
            MessageListPane {
                id: listPane
                anchors.fill: parent
                showSearch: !shell.wide
                compact: shell.width < 600
            }
        }
        MailPanel {
            anchors.top: topBar.bottom
            anchors.bottom: parent.bottom
            anchors.left: shell.wide ? listPanel.right : parent.left
            anchors.leftMargin: shell.wide ? 10 : 0
            anchors.right: parent.right
            visible: shell.wide || shell.messageOpen
            ReadingPane { anchors.fill: parent }
        }
    }

    Component.onCompleted: forceActiveFocus()
}

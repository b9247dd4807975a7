import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// The narrow layout's navigation bar: Inbox (with its unread badge), Search, the raised Compose
// button, Notifications (coming soon) and Profile.
Rectangle {
    id: nav
    objectName: "bottomNav"
    signal compose()

    implicitHeight: 64
    color: Theme.zilo.surface
    Accessible.role: Accessible.ToolBar
    Accessible.name: "Navigation"

    // The inbox's unread count from the loaded folder list; 0 while it loads.
    readonly property int inboxUnread: FolderSidebarLogic.inboxUnread
    readonly property string badgeText: inboxUnread > 999 ? "999+" : String(inboxUnread)

    Rectangle { width: parent.width; height: 1; color: Theme.zilo.border }

    Row {
        anchors.fill: parent
        NavItem {
            objectName: "navInbox"
            width: nav.width / 5
            height: nav.height
            label: "Inbox"
            iconName: "inbox"
            selected: true
            badge: nav.inboxUnread > 0 ? nav.badgeText : ""
            onActivated: FolderSidebarLogic.openInbox()
        }
        NavItem {
            objectName: "navSearch"
            width: nav.width / 5
            height: nav.height
            label: "Search"
            iconName: "search"
            onActivated: SearchLogic.requestFocus()
        }
        Item {
            width: nav.width / 5
            height: nav.height
            ZiloAbstractButton {
                id: composeSlot
                objectName: "navCompose"
                anchors.fill: parent
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: "Compose"
                Accessible.onPressAction: composeSlot.clicked()
                background: Item {}
                contentItem: Item {
                    Rectangle {
                        id: circle
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: (parent.height - 56) / 2 - 10 - 6
                        width: 56
                        height: 56
                        radius: 28
                        color: Theme.zilo.accent
                        border.width: composeSlot.visualFocus ? 3 : 3
                        border.color: composeSlot.visualFocus ? Theme.zilo.text : Theme.zilo.surface
                        ZiloIcon { anchors.centerIn: parent; name: "edit"; size: 22; color: Theme.zilo.onAccent }
                    }
                    ZiloText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: circle.bottom
                        anchors.topMargin: -8 + 8
                        text: "Compose"
                        textStyle: Theme.type.labelSmall
                        color: Theme.zilo.textMuted
                        Accessible.ignored: true
                    }
                }
                onClicked: nav.compose()
            }
        }
        ZiloComingSoon {
            width: nav.width / 5
            height: nav.height
            feature: "Notifications"
            NavItem { label: "Notifications"; iconName: "notifications"; inert: true }
        }
        NavItem {
            objectName: "navProfile"
            width: nav.width / 5
            height: nav.height
            label: "Profile"
            iconName: "person"
            onActivated: Providers.router.push("/mail/settings")
        }
    }
}

import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// The context menu of a message row: read state, star, archive, spam, delete. The list pane
// makes it by its address on first use, so that none of the menu's types load before the
// mailbox's first rows.
ZiloMenu {
    id: menu
    objectName: "rowContextMenu"
    property string folder: ""
    property int uid: 0
    property bool seen: false
    property bool flagged: false

    ZiloMenuItem {
        objectName: "menuSeen"
        text: menu.seen ? "Mark as unread" : "Mark as read"
        iconName: menu.seen ? "mark_unread" : "mail"
        implicitHeight: 48
        onTriggered: Providers.actions.setRead(menu.folder, menu.uid, !menu.seen)
    }
    ZiloMenuItem {
        objectName: "menuStar"
        text: menu.flagged ? "Remove star" : "Star"
        iconName: "star"
        implicitHeight: 48
        onTriggered: Providers.actions.setStarred(menu.folder, menu.uid, !menu.flagged)
    }
    ZiloMenuItem {
        objectName: "menuArchive"
        text: "Archive"
        iconName: "archive"
        implicitHeight: 48
        onTriggered: Providers.actions.archive(menu.folder, menu.uid)
    }
    ZiloMenuItem {
        objectName: "menuSpam"
        text: "Mark as spam"
        iconName: "report"
        implicitHeight: 48
        onTriggered: Providers.actions.spam(menu.folder, menu.uid)
    }
    ZiloMenuItem {
        objectName: "menuDelete"
        text: "Delete"
        iconName: "delete"
        implicitHeight: 48
        onTriggered: Providers.actions.deleteMessage(menu.folder, menu.uid)
    }
}

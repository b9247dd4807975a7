import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design
import ZiloMail.Mail

// "More": a three-dots button whose menu (entries 48 high) holds the reply entries (Reply, Reply
// all, Forward), the marking entries (Mark as unread, Mark as spam), or both with a divider.
ZiloIconButton {
    id: button
    property bool replyEntries: true
    property bool markEntries: false
    readonly property alias menu: menu
    iconName: "more_vert"
    toolTipText: "More"
    Accessible.role: Accessible.ButtonMenu
    onClicked: menu.opened ? menu.close() : menu.open()

    ZiloMenu {
        id: menu
        objectName: button.objectName + "Menu"
        y: button.height + 4
        x: button.width - width
        closePolicy: B.Popup.CloseOnEscape | B.Popup.CloseOnPressOutsideParent
        onOpened: if (count > 0) itemAt(firstVisible()).forceActiveFocus(Qt.TabFocusReason)
        function firstVisible() {
            for (let i = 0; i < count; ++i) if (itemAt(i).visible) return i
            return 0
        }
        ZiloMenuItem {
            objectName: "menuReply"
            visible: button.replyEntries
            height: visible ? 48 : 0
            text: "Reply"
            iconName: "reply"
            onTriggered: Reader.reply(false)
        }
        ZiloMenuItem {
            objectName: "menuReplyAll"
            visible: button.replyEntries
            height: visible ? 48 : 0
            text: "Reply all"
            iconName: "reply_all"
            onTriggered: Reader.reply(true)
        }
        ZiloMenuItem {
            objectName: "menuForward"
            visible: button.replyEntries
            height: visible ? 48 : 0
            text: "Forward"
            iconName: "forward"
            onTriggered: Reader.forward()
        }
        B.MenuSeparator {
            objectName: "menuDivider"
            visible: button.replyEntries && button.markEntries
            height: visible ? implicitHeight : 0
            contentItem: Rectangle { implicitHeight: 1; color: Theme.zilo.border }
        }
        ZiloMenuItem {
            objectName: "menuMarkUnread"
            visible: button.markEntries
            height: visible ? 48 : 0
            text: "Mark as unread"
            iconName: "mark_unread"
            onTriggered: Reader.markUnread()
        }
        ZiloMenuItem {
            objectName: "menuSpam"
            visible: button.markEntries
            height: visible ? 48 : 0
            text: "Mark as spam"
            iconName: "report"
            onTriggered: Reader.spam()
        }
    }
}

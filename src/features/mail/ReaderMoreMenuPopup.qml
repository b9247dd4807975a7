import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design
import ZiloMail.Mail

// The menu of the reader's "More" button (ReaderMoreMenu makes it by its address on first
// opening, so that a reader builds no menu until one is asked for): the reply entries, the
// marking entries, or both with a divider, each 48 high.
ZiloMenu {
    id: menu
    // The "More" button the menu drops from (ReaderMoreMenu), its parent.
    property Item button: null
    objectName: button ? button.objectName + "Menu" : ""
    y: button ? button.height + 4 : 0
    x: button ? button.width - width : 0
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

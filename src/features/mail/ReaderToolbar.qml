import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// The reader's toolbar, 52 high. Wide: Back, Reply | Archive, Delete, More (the reply entries) |
// … Star, Snooze (coming soon), More (the marking entries). Compact: Back … Archive, Delete,
// one More with every entry, Star.
Item {
    id: bar
    objectName: "readerToolbar"
    property bool compact: false
    property bool showBack: false
    // An item of the reader, for the window width that decides where a draft opens.
    implicitHeight: 52
    height: 52
    Accessible.role: Accessible.ToolBar
    Accessible.name: "Message actions"

    component Separator: Item {
        implicitWidth: 9
        implicitHeight: 20
        Rectangle { x: 4; width: 1; height: 20; anchors.verticalCenter: parent.verticalCenter; color: Theme.zilo.border }
        Accessible.ignored: true
    }

    Row {
        id: leftGroup
        anchors.left: parent.left
        anchors.leftMargin: bar.compact ? 4 : 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        ZiloIconButton {
            objectName: "readerBack"
            visible: bar.showBack
            iconName: bar.compact ? "chevron_left" : "arrow_back"
            toolTipText: "Back"
            onClicked: Reader.close()
        }
        ZiloIconButton {
            objectName: "toolbarReply"
            visible: !bar.compact
            iconName: "reply"
            toolTipText: "Reply"
            onClicked: Reader.reply(false)
        }
        Separator { visible: !bar.compact; anchors.verticalCenter: parent.verticalCenter }
        ZiloIconButton {
            objectName: "toolbarArchive"
            visible: !bar.compact
            iconName: "archive"
            toolTipText: "Archive"
            onClicked: Reader.archive()
        }
        ZiloIconButton {
            objectName: "toolbarDelete"
            visible: !bar.compact
            iconName: "delete"
            toolTipText: "Delete"
            onClicked: Reader.deleteMessage()
        }
        ReaderMoreMenu {
            objectName: "moreReply"
            visible: !bar.compact
            replyEntries: true
            markEntries: false
        }
        Separator { visible: !bar.compact; anchors.verticalCenter: parent.verticalCenter }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: bar.compact ? 4 : 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        ZiloIconButton {
            objectName: "compactArchive"
            visible: bar.compact
            iconName: "archive"
            toolTipText: "Archive"
            onClicked: Reader.archive()
        }
        ZiloIconButton {
            objectName: "compactDelete"
            visible: bar.compact
            iconName: "delete"
            toolTipText: "Delete"
            onClicked: Reader.deleteMessage()
        }
        ReaderMoreMenu {
            objectName: "moreAll"
            visible: bar.compact
            replyEntries: true
            markEntries: true
        }
        ReaderStarButton {
            objectName: "toolbarStar"
        }
        ZiloComingSoon {
            objectName: "snooze"
            visible: !bar.compact
            feature: "Snooze"
            ZiloIconButton {
                iconName: "snooze"
                enabled: false
                toolTipText: ""
                Accessible.name: "Snooze"
            }
        }
        ReaderMoreMenu {
            objectName: "moreMark"
            visible: !bar.compact
            replyEntries: false
            markEntries: true
        }
    }
}

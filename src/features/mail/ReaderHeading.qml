import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// The subject as selectable text; in the compact layout with the star control beside it.
Item {
    id: root
    property var message: ({})
    property bool compact: false
    implicitHeight: Math.max(subject.implicitHeight, star.visible ? star.implicitHeight : 0)

    TextEdit {
        id: subject
        objectName: "readerSubject"
        anchors.left: parent.left
        anchors.right: star.visible ? star.left : parent.right
        anchors.rightMargin: star.visible ? 8 : 0
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        text: root.message.subject || ""
        font: Theme.font(Theme.type.headlineSmall.weight, root.compact ? 19 : 20, 0)
        color: Theme.zilo.text
        selectionColor: Theme.zilo.selection
        selectedTextColor: Theme.zilo.text
        activeFocusOnTab: false
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    ReaderStarButton {
        id: star
        objectName: "headingStar"
        anchors.right: parent.right
        visible: root.compact
    }
}

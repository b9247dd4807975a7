import QtQuick
import ZiloMail.Design

// Nothing to show: an icon on a muted tile, a title and a message, centred, at most 320 wide.
Item {
    id: root
    property string icon: "inbox"
    property string title: ""
    property string message: ""

    implicitWidth: column.width + 48
    implicitHeight: column.implicitHeight + 48

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.max(0, Math.min(320, (root.width > 0 ? root.width : 368) - 48))

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 56
            radius: 16
            color: Theme.zilo.surfaceMuted
            ZiloIcon {
                anchors.centerIn: parent
                name: root.icon
                size: 26
                color: Theme.zilo.textFaint
            }
        }
        Item { width: 1; height: 16 }
        ZiloText {
            objectName: "emptyStateTitle"
            width: parent.width
            text: root.title
            textStyle: Theme.type.titleMedium
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 8 }
        ZiloText {
            objectName: "emptyStateMessage"
            width: parent.width
            text: root.message
            textStyle: Theme.type.bodyMedium
            color: Theme.zilo.textMuted
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}

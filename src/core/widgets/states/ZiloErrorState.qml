import QtQuick
import ZiloMail.Design

// Loading failed: an error icon, the message and a "Try again" button that is always there and
// enabled; it emits retry(). Centred, at most 340 wide.
Item {
    id: root
    property string message: ""
    signal retry()

    implicitWidth: column.width + 48
    implicitHeight: column.implicitHeight + 48

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.max(0, Math.min(340, (root.width > 0 ? root.width : 388) - 48))

        ZiloIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "error"
            size: 28
            color: Theme.zilo.danger
        }
        Item { width: 1; height: 12 }
        ZiloText {
            objectName: "errorStateMessage"
            width: parent.width
            text: root.message
            textStyle: Theme.type.bodyMedium
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 16 }
        ZiloOutlinedButton {
            objectName: "errorStateRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            iconName: "refresh"
            iconSize: 18
            text: "Try again"
            onClicked: root.retry()
        }
    }
}

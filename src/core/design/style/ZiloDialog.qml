import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Templates as T
import ZiloMail.Design

// A dialog: `surfaceRaised` with a 1-pixel `border` edge and corners of 16, flat, over a dimmed
// window. The title is in headlineSmall; `actions` (buttons) line up at the end of the footer.
B.Dialog {
    id: control
    default property alias content: body.data
    property alias actions: actionRow.data

    modal: true
    padding: 24
    topPadding: 16
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(implicitWidth, parent ? parent.width - 48 : implicitWidth)

    background: Rectangle {
        color: Theme.zilo.surfaceRaised
        radius: 16
        border.width: 1
        border.color: Theme.zilo.border
    }
    T.Overlay.modal: Rectangle { color: Theme.withOpacity("#000000", Theme.dark ? 0.55 : 0.32) }

    header: ZiloText {
        visible: control.title !== ""
        text: control.title
        textStyle: Theme.type.headlineSmall
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
    }
    contentItem: Column {
        id: body
        spacing: 12
    }
    footer: Item {
        implicitHeight: actionRow.children.length > 0 ? actionRow.implicitHeight + 40 : 0
        implicitWidth: actionRow.implicitWidth + 48
        Row {
            id: actionRow
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            spacing: 8
            layoutDirection: Qt.LeftToRight
        }
    }
}

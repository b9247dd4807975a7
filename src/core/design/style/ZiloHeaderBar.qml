import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import ZiloMail.Design

// The app bar: `surface` behind, `text` in front, flat also when content scrolls under it, the
// title at the start in titleMedium. `leading` and the default children (the actions) sit at the
// start and at the end.
B.ToolBar {
    id: control
    property string title: ""
    property alias leading: leadingSlot.data
    default property alias actions: actionRow.data

    implicitHeight: 56
    leftPadding: 8
    rightPadding: 8
    Accessible.role: Accessible.ToolBar

    background: Rectangle { color: Theme.zilo.surface }

    contentItem: RowLayout {
        spacing: 4
        Row {
            id: leadingSlot
            Layout.alignment: Qt.AlignVCenter
            visible: children.length > 0
        }
        ZiloText {
            Layout.fillWidth: true
            Layout.leftMargin: leadingSlot.visible ? 4 : 8
            Layout.alignment: Qt.AlignVCenter
            text: control.title
            textStyle: Theme.type.titleMedium
            color: Theme.zilo.text
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Row {
            id: actionRow
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail

// A drop-down menu in the shared menu style: `surfaceRaised`, flat, padding 6, corners of 12 with a
// 1-pixel `border` edge, at least `minWidth` (220) wide. Entries are ZiloMenuItems.
B.Menu {
    id: control
    property real minWidth: 220
    readonly property var menuStyle: Theme.menuStyleWith(minWidth)

    padding: menuStyle.padding
    implicitWidth: Math.max(menuStyle.minWidth, contentItem.implicitWidth + leftPadding + rightPadding)
    font: Theme.type.bodyMedium.font
    delegate: ZiloMenuItem {}

    background: Rectangle {
        implicitWidth: control.menuStyle.minWidth
        implicitHeight: control.menuStyle.minHeight
        color: control.menuStyle.background
        radius: control.menuStyle.radius
        border.width: control.menuStyle.borderWidth
        border.color: control.menuStyle.borderColor
    }
}

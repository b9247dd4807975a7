import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design

// One menu entry: text in bodyMedium, an optional leading icon, a `surfaceMuted` overlay while
// hovered or focused, padding 10 by 0, at least 38 high, corners of 9.
B.MenuItem {
    id: control
    property string iconName: ""
    property real iconSize: 18
    property color iconColor: Theme.zilo.textMuted
    property color textColor: Theme.zilo.text
    readonly property var itemStyle: Theme.menuItemStyle

    hoverEnabled: true
    leftPadding: itemStyle.horizontalPadding
    rightPadding: itemStyle.horizontalPadding
    topPadding: itemStyle.verticalPadding
    bottomPadding: itemStyle.verticalPadding
    spacing: 10
    implicitWidth: Math.max(itemStyle.minWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(itemStyle.minHeight, implicitContentHeight + topPadding + bottomPadding)
    Accessible.role: Accessible.MenuItem
    Accessible.name: text
    Accessible.onPressAction: control.triggered()

    indicator: Item {}
    arrow: Item {}
    contentItem: Row {
        spacing: control.spacing
        ZiloIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.iconName !== ""
            name: control.iconName
            size: control.iconSize
            color: control.enabled ? control.iconColor : Theme.zilo.textFaint
        }
        ZiloText {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textStyle: Theme.type.bodyMedium
            color: control.enabled ? control.textColor : Theme.zilo.textFaint
            elide: Text.ElideRight
        }
        ZiloIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.checkable && control.checked
            name: "check"
            size: 18
            color: Theme.zilo.accent
        }
    }
    background: Rectangle {
        radius: control.itemStyle.radius
        color: control.enabled ? control.itemStyle.overlayFor(control.hovered, control.highlighted || control.visualFocus)
                               : "transparent"
    }
}

import QtQuick
import QtQuick.Templates as T
import ZiloMail.Design

// The flat button of the design system in its four kinds: "filled", "text", "outlined" and
// "icon". No ripple, no elevation; a soft tint on hover. Use the named wrappers
// (ZiloFilledButton, ZiloTextButton, ZiloOutlinedButton, ZiloIconButton).
T.Button {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    property string kind: "filled"
    property string iconName: ""
    property real iconSize: kind === "icon" ? 20 : 18
    // Shown after the pointer has rested 500 ms; for icon buttons it also names the button.
    property string toolTipText: ""

    readonly property bool isFilled: kind === "filled"
    readonly property bool isText: kind === "text"
    readonly property bool isOutlined: kind === "outlined"
    readonly property bool isIcon: kind === "icon"

    readonly property color foregroundColor: {
        const z = Theme.zilo
        if (isFilled) return z.onAccent
        if (!enabled) return Theme.withOpacity(isIcon ? z.textMuted : z.text, 0.38)
        if (isText) return hovered ? z.accentHover : z.accent
        if (isOutlined) return z.text
        return hovered ? z.text : z.textMuted
    }
    readonly property color fillColor: {
        const z = Theme.zilo
        if (isFilled) return !enabled ? z.border : (hovered ? z.accentHover : z.accent)
        return (hovered && enabled) ? z.surfaceMuted : "transparent"
    }

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font: Theme.type.labelLarge.font
    leftPadding: isIcon ? 8 : (isText ? 12 : 16)
    rightPadding: leftPadding
    topPadding: isIcon ? 8 : (isText ? 8 : 12)
    bottomPadding: topPadding
    spacing: 8

    Accessible.role: Accessible.Button
    Accessible.name: text !== "" ? text : toolTipText
    Accessible.onPressAction: control.clicked()

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: Math.max(row.implicitHeight, control.isIcon ? control.iconSize : 0)
        Row {
            id: row
            anchors.centerIn: parent
            spacing: control.spacing
            ZiloIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.iconName !== ""
                name: control.iconName
                size: control.iconSize
                color: control.foregroundColor
            }
            ZiloText {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.text !== "" && !control.isIcon
                text: control.text
                textStyle: Theme.type.labelLarge
                color: control.foregroundColor
                elide: Text.ElideRight
            }
        }
    }

    background: Rectangle {
        implicitWidth: control.isIcon ? 36 : 64
        implicitHeight: 36
        radius: 9
        color: control.fillColor
        border.width: control.isOutlined ? 1 : (control.visualFocus ? 1.5 : 0)
        border.color: control.visualFocus ? Theme.zilo.accent
                     : (control.enabled ? Theme.zilo.borderStrong : Theme.zilo.border)
    }

    ZiloToolTip {
        text: control.toolTipText
        shown: control.hovered && control.toolTipText !== ""
    }
}

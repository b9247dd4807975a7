import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design

// Switch: a 40 × 22 track; off it is `surfaceMuted` edged in `borderStrong` with a `textFaint`
// knob, on it is `accent` with an `onAccent` knob. The text (if any) in bodyMedium.
B.Switch {
    id: control
    hoverEnabled: true
    spacing: 10
    padding: 4
    font: Theme.type.bodyMedium.font
    Accessible.name: text
    Accessible.onToggleAction: control.toggle()
    Accessible.onPressAction: control.toggle()

    indicator: Rectangle {
        x: control.text !== "" ? control.width - width - control.rightPadding : control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 40
        implicitHeight: 22
        radius: 11
        color: control.checked ? (control.enabled ? Theme.zilo.accent : Theme.zilo.border) : Theme.zilo.surfaceMuted
        border.width: control.checked ? 0 : 1
        border.color: control.visualFocus ? Theme.zilo.accent : Theme.zilo.borderStrong
        Rectangle {
            width: 16
            height: 16
            radius: 8
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? parent.width - width - 3 : 3
            color: control.checked ? Theme.zilo.onAccent : Theme.zilo.textFaint
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: ZiloText {
        rightPadding: control.indicator.width + control.spacing
        text: control.text
        textStyle: Theme.type.bodyMedium
        color: control.enabled ? Theme.zilo.text : Theme.zilo.textFaint
        elide: Text.ElideRight
    }
}

import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design

// Check box: an 18 × 18 box with corners of 4, edged in `borderStrong` while unchecked and
// filled with `accent` (tick in `onAccent`) once checked; the text in bodyMedium.
B.CheckBox {
    id: control
    hoverEnabled: true
    spacing: 10
    padding: 4
    font: Theme.type.bodyMedium.font
    Accessible.name: text
    Accessible.onToggleAction: control.toggle()
    Accessible.onPressAction: control.toggle()

    indicator: Rectangle {
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 18
        implicitHeight: 18
        radius: 4
        color: control.checked ? (control.enabled ? Theme.zilo.accent : Theme.zilo.border)
                               : (control.hovered ? Theme.zilo.surfaceMuted : "transparent")
        border.width: control.checked ? 0 : 1.5
        border.color: control.visualFocus ? Theme.zilo.accent : Theme.zilo.borderStrong
        ZiloIcon {
            anchors.centerIn: parent
            visible: control.checked
            name: "check"
            size: 16
            color: Theme.zilo.onAccent
        }
    }
    contentItem: ZiloText {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textStyle: Theme.type.bodyMedium
        color: control.enabled ? Theme.zilo.text : Theme.zilo.textFaint
        elide: Text.ElideRight
    }
}

import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design

// Radio button: a 20-wide ring in `textFaint` while not selected, in `accent` with an `accent`
// dot once selected; the text in bodyMedium.
B.RadioButton {
    id: control
    hoverEnabled: true
    spacing: 10
    padding: 4
    font: Theme.type.bodyMedium.font
    Accessible.name: text
    Accessible.onPressAction: control.toggle()

    indicator: Rectangle {
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 20
        implicitHeight: 20
        radius: 10
        color: control.hovered ? Theme.zilo.surfaceMuted : "transparent"
        border.width: 2
        border.color: control.checked || control.visualFocus ? Theme.zilo.accent : Theme.zilo.textFaint
        Rectangle {
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            visible: control.checked
            color: Theme.zilo.accent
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

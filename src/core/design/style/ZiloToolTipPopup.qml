import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design

// The tooltip's popup: a box in `text` with the text in `background` (dark on the light theme,
// light on the dark one), shown after the pointer has rested 500 ms. Controls use ZiloToolTip,
// which makes this popup the first time it is to be shown.
B.ToolTip {
    id: control
    delay: 500
    leftPadding: 8
    rightPadding: 8
    topPadding: 4
    bottomPadding: 4
    margins: 6
    font: Theme.type.bodySmall.font

    contentItem: ZiloText {
        text: control.text
        textStyle: Theme.type.bodySmall
        color: Theme.zilo.background
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        radius: 6
        color: Theme.zilo.text
    }
}

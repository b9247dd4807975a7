import QtQuick
import ZiloMail.Design

// A tinted message box: `danger` for an error, else `warning`; the tone at opacity 0.1 as fill,
// at 0.3 as a 1-pixel edge, corners of 9; an info icon and the message in bodySmall.
Rectangle {
    id: root
    property string message: ""
    property bool isError: false
    readonly property color tone: isError ? Theme.zilo.danger : Theme.zilo.warning

    implicitWidth: 360
    implicitHeight: Math.max(17, text.implicitHeight) + 24
    radius: 9
    color: Theme.withOpacity(tone, 0.1)
    border.width: 1
    border.color: Theme.withOpacity(tone, 0.3)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    ZiloIcon {
        x: 12
        y: 12
        name: "info"
        size: 17
        color: root.tone
    }
    ZiloText {
        id: text
        x: 12 + 17 + 8
        y: 12
        width: Math.max(0, root.width - x - 12)
        text: root.message
        textStyle: Theme.type.bodySmall
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignTop
    }
}

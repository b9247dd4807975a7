import QtQuick
import ZiloMail.Design

// The simple mark at the top of the sign-in page: an envelope on an accent tile, then
// "ZILO " in `textMuted` and "Mail" in `text`, both in titleLarge.
Row {
    id: root
    spacing: 12
    Accessible.role: Accessible.StaticText
    Accessible.name: "ZILO Mail"

    Rectangle {
        width: 40
        height: 40
        radius: 9
        color: Theme.zilo.accent
        ZiloIcon {
            anchors.centerIn: parent
            name: "mail"
            size: 22
            color: Theme.zilo.onAccent
        }
    }
    ZiloText {
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.StyledText
        textStyle: Theme.type.titleLarge
        text: "<font color=\"" + Theme.zilo.textMuted + "\">ZILO </font>Mail"
        Accessible.ignored: true
    }
}

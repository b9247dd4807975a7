import QtQuick
import ZiloMail.Design

// A person as coloured initials in a circle of diameter `size`. The hue comes from a stable hash
// of the address as given, so one person has one colour everywhere and on every run; the theme
// changes only saturation and lightness.
Rectangle {
    id: root
    property string initials: "?"
    property string address: ""
    property real size: 36

    readonly property int hue: Theme.avatarHue(address)
    readonly property bool darkPalette: Theme.dark
    readonly property real initialsFontSize: 0.36 * size
    readonly property color initialsColor: darkPalette ? Qt.hsla(hue / 360, 0.70, 0.78, 1)
                                                       : Qt.hsla(hue / 360, 0.55, 0.32, 1)

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    radius: size / 2
    color: darkPalette ? Qt.hsla(hue / 360, 0.32, 0.26, 1) : Qt.hsla(hue / 360, 0.62, 0.90, 1)
    antialiasing: true
    Accessible.ignored: true

    ZiloText {
        objectName: "avatarInitials"
        anchors.centerIn: parent
        text: root.initials
        textStyle: Theme.type.titleSmall  // weight 600
        pixelSize: root.initialsFontSize
        letterSpacing: 0.2
        lineHeightFactor: 1.0
        color: root.initialsColor
        horizontalAlignment: Text.AlignHCenter
        Accessible.ignored: true
    }
}

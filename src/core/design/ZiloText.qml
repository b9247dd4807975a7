import QtQuick
import ZiloMail

// Text in one of the theme's text styles: font, weight, letter spacing and line height from the
// style, drawn in the style's colour unless `color` is set. `pixelSize`, `letterSpacing` and
// `lineHeightFactor` start from the style and may be changed one by one.
Text {
    id: root
    property var textStyle: Theme.type.bodyMedium
    property real pixelSize: textStyle.size
    property real letterSpacing: textStyle.letterSpacing
    property real lineHeightFactor: textStyle.height

    font: Theme.font(textStyle.weight, pixelSize, letterSpacing)
    color: textStyle.color
    lineHeightMode: Text.FixedHeight
    lineHeight: pixelSize * lineHeightFactor * Theme.textScale
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
}

import QtQuick
import ZiloMail.Design

// Text in one of the theme's text styles: font, weight, letter spacing and line height from the
// style, drawn in the style's colour unless `color` is set. `pixelSize`, `letterSpacing`,
// `weight` and `lineHeightFactor` start from the style and may be changed one by one.
//
// Every such text is in the accessibility tree as static text named by what it shows; a text
// that only repeats what its control already says sets `Accessible.ignored`.
Text {
    id: root
    property var textStyle: Theme.type.bodyMedium
    property real pixelSize: textStyle.size
    property real letterSpacing: textStyle.letterSpacing
    property real lineHeightFactor: textStyle.height
    // The style's weight (400, 600, 700, ...) unless set.
    property int weight: textStyle.weight

    font: Theme.font(weight, pixelSize, letterSpacing)
    color: textStyle.color
    lineHeightMode: Text.FixedHeight
    lineHeight: pixelSize * lineHeightFactor * Theme.textScale
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}

import QtQuick
import QtQuick.Templates as T

// The base of the design system's own clickable items (rows, tiles, tabs, menu buttons): the
// button template, sized by its content and padding unless it sets a size. Built on the template
// alone, so that the first screens load no control style.
T.AbstractButton {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
}

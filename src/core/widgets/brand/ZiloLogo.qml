import QtQuick
import ZiloMail.Design

// The logo: a size × size square painted in code. It does not depend on the theme, so a theme
// change never repaints it. For assistive tools it is one image named "ZILO Mail".
ZiloLogoPainter {
    property real size: 32
    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: "ZILO Mail"
}

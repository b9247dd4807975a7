import QtQuick
import QtQuick.Shapes
import ZiloMail

// One icon of the outlined set (ZiloIconPaths), drawn as vector strokes in one colour at any size.
// Decorative: the control that holds it carries the accessible name.
Item {
    id: root
    property string name
    property real size: 24
    property color color: Theme.zilo.textMuted
    // Fills the outline as well (a set star, say).
    property bool filled: false

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Shape {
        width: 24
        height: 24
        scale: root.size / 24
        transformOrigin: Item.TopLeft
        antialiasing: true
        visible: ZiloIconPaths.has(root.name)

        ShapePath {
            strokeColor: root.color
            strokeWidth: 1.75
            fillColor: root.filled ? root.color : "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: ZiloIconPaths.paths[root.name] || "" }
        }
    }
}

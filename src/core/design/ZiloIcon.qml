import QtQuick
import ZiloMail.Design

// One icon of the outlined set (ZiloIconPaths), drawn as anti-aliased strokes in one colour at
// any size. Decorative: the control that holds it carries the accessible name.
ZiloIconPainter {
    id: root
    property string name
    property real size: 24

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    color: Theme.zilo.textMuted
    path: ZiloIconPaths.paths[name] || ""
    Accessible.ignored: true
}

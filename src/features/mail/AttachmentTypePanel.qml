import QtQuick
import QtQuick.Shapes
import ZiloMail.Design
import ZiloMail.Mail

// The placeholder of an attachment's preview: a diagonal wash (top left to bottom right) of the
// file kind's colour with its icon in the middle.
Item {
    id: panel
    property color kindColor: "#6B7A94"
    property string kindIcon: "file"
    Accessible.ignored: true
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: panel.width; y2: panel.height
                GradientStop { position: 0; color: Theme.withOpacity(panel.kindColor, Theme.dark ? 0.22 : 0.10) }
                GradientStop { position: 1; color: Theme.withOpacity(panel.kindColor, Theme.dark ? 0.10 : 0.04) }
            }
            startX: 0; startY: 0
            PathLine { x: panel.width; y: 0 }
            PathLine { x: panel.width; y: panel.height }
            PathLine { x: 0; y: panel.height }
            PathLine { x: 0; y: 0 }
        }
    }
    ZiloIcon {
        anchors.centerIn: parent
        name: panel.kindIcon
        size: 34
        color: Theme.withOpacity(panel.kindColor, 0.55)
    }
}

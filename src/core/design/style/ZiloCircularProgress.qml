import QtQuick
import QtQuick.Shapes
import ZiloMail.Design

// Circular progress in `accent`: a turning arc while `value` is negative (indeterminate), else
// the share of the circle given by `value` (0 to 1). A plain item rather than a Controls busy
// indicator (it takes no input and has no content to style): the splash, the first thing drawn
// at start-up, needs no Controls module then.
Item {
    id: control
    property real value: -1
    property real strokeWidth: 4
    property real size: 36
    // The arc turns while running (and indeterminate and visible).
    property bool running: true
    readonly property bool indeterminate: value < 0

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Loading"

    Item {
        anchors.fill: parent
        Shape {
            id: arc
            anchors.fill: parent
            antialiasing: true
            // Smooth edges on GPU backends too (the software renderer smooths by itself).
            layer.enabled: true
            layer.samples: 4
            layer.smooth: true
            property real sweep: control.indeterminate ? 270 : Math.max(0, Math.min(1, control.value)) * 360
            ShapePath {
                strokeColor: Theme.zilo.accent
                strokeWidth: control.strokeWidth
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                PathAngleArc {
                    centerX: arc.width / 2
                    centerY: arc.height / 2
                    radiusX: (arc.width - control.strokeWidth) / 2
                    radiusY: radiusX
                    startAngle: -90
                    sweepAngle: arc.sweep
                }
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1400
                loops: Animation.Infinite
                running: control.indeterminate && control.visible && control.running
            }
        }
    }
}

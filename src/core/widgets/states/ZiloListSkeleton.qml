import QtQuick
import ZiloMail.Design

// A list loading for the first time: rows of placeholder bars that pulse together, the colour
// swinging from `surfaceMuted` towards `border` (fraction 0.35 to 0.70) and back every 1100 ms.
// The animation runs only while the view is visible. The list cannot be scrolled.
Item {
    id: root
    property int rows: 8
    // The animation's value, 0 to 1 and back.
    property real pulse: 0
    readonly property color barColor: Theme.blend(Theme.zilo.surfaceMuted, Theme.zilo.border, 0.35 + 0.35 * pulse)
    readonly property bool animating: pulseAnimation.running

    // The width of bar 1, 2 or 3 in row i; the staggering makes rows look like different messages.
    function barWidth(row, bar) {
        if (bar === 1) return 120 + 40 * (row % 3)
        if (bar === 2) return 200 + 30 * (row % 4)
        return 260 + 40 * (row % 2)
    }

    implicitWidth: 16 + 36 + 12 + 300 + 16
    implicitHeight: column.implicitHeight
    clip: true
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Loading"

    SequentialAnimation on pulse {
        id: pulseAnimation
        running: root.visible
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 1100; easing.type: Easing.Linear }
        NumberAnimation { from: 1; to: 0; duration: 1100; easing.type: Easing.Linear }
    }

    Column {
        id: column
        width: root.width
        Repeater {
            model: root.rows
            delegate: Item {
                id: rowItem
                required property int index
                width: column.width
                implicitHeight: Math.max(36, bars.implicitHeight) + 24
                height: implicitHeight
                // What is left for the bars beside the circle.
                readonly property real available: Math.max(0, width - 16 - 36 - 12 - 16)

                Rectangle {
                    objectName: "skeletonCircle_" + rowItem.index
                    x: 16
                    y: 12
                    width: 36
                    height: 36
                    radius: 18
                    color: root.barColor
                }
                Column {
                    id: bars
                    x: 16 + 36 + 12
                    y: 12
                    Rectangle {
                        objectName: "skeletonBar_" + rowItem.index + "_1"
                        width: Math.min(root.barWidth(rowItem.index, 1), rowItem.available)
                        height: 12
                        radius: 6
                        color: root.barColor
                    }
                    Item { width: 1; height: 8 }
                    Rectangle {
                        objectName: "skeletonBar_" + rowItem.index + "_2"
                        width: Math.min(root.barWidth(rowItem.index, 2), rowItem.available)
                        height: 11
                        radius: 6
                        color: root.barColor
                    }
                    Item { width: 1; height: 6 }
                    Rectangle {
                        objectName: "skeletonBar_" + rowItem.index + "_3"
                        width: Math.min(root.barWidth(rowItem.index, 3), rowItem.available)
                        height: 10
                        radius: 6
                        color: root.barColor
                    }
                }
            }
        }
    }
}

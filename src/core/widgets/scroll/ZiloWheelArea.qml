import QtQuick
import ZiloMail.Design

// Mouse-wheel scrolling of a Flickable as desktop lists do it: a wheel notch moves by lines
// (three lines of 20 pixels, or as many as the desktop's setting says), a touchpad's pixel deltas
// move by those pixels, and nothing flings or overshoots. Place it inside the Flickable:
//     ZiloWheelArea { flickable: list }
// It lies over the content and takes no button, so presses and hovering still reach the items.
MouseArea {
    id: area
    property Flickable flickable: null
    // The height of one wheel line.
    property real lineHeight: 20

    parent: flickable
    anchors.fill: parent
    acceptedButtons: Qt.NoButton
    z: 10
    Accessible.ignored: true

    onWheel: (wheel) => {
        const f = area.flickable
        if (!f) return
        const dy = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y
                 : wheel.angleDelta.y / 120 * Qt.styleHints.wheelScrollLines * area.lineHeight
        const top = f.originY
        const bottom = Math.max(top, f.originY + f.contentHeight - f.height)
        f.cancelFlick()
        f.contentY = Math.max(top, Math.min(bottom, f.contentY - dy))
        wheel.accepted = true
    }
}

import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design

// A card: `surface` with a 1-pixel `border` edge and corners of 12; flat, no margin.
B.Frame {
    id: control
    padding: 0
    background: Rectangle {
        color: Theme.zilo.surface
        radius: 12
        border.width: 1
        border.color: Theme.zilo.border
    }
}

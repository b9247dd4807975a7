import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// A panel of the mailbox: `surface` with corners of 16, a faint edge and the theme's panel
// shadow. Its content is clipped to the panel.
Item {
    id: panel
    default property alias content: inner.data

    ZiloPanelShadow {
        anchors.fill: box
        anchors.margins: -inset
        radius: 16
        shadows: Theme.panelShadow
    }
    Rectangle {
        id: box
        anchors.fill: parent
        radius: 16
        color: Theme.zilo.surface
    }
    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: 1
        clip: true
    }
    // The edge over the content, so that rows running into the corners stay inside it.
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 1
        border.color: Theme.withOpacity(Theme.zilo.border, 0.7)
    }
}

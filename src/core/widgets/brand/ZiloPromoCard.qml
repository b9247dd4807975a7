import QtQuick
import ZiloMail.Design

// The decorative card at the foot of the folder sidebar: a hill landscape behind a short line of
// text, cut to corners of 16, with a faint edge. It has no fill of its own. Hidden from assistive
// tools.
Item {
    id: root
    implicitWidth: 240
    implicitHeight: Math.max(176, content.implicitHeight + 72 + 16)
    Accessible.ignored: true

    ZiloLandscapePainter {
        id: landscape
        anchors.fill: parent
        cornerRadius: 16
        isDark: Theme.dark
    }

    Column {
        id: content
        x: 20
        y: 72
        width: Math.max(0, root.width - 20 - 16)
        spacing: 12
        ZiloText {
            width: parent.width
            text: "Small\ninboxes.\nBigger tomorrows."
            textStyle: Theme.type.bodyLarge
            lineHeightFactor: 1.3
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        Rectangle {
            width: 20
            height: 1.5
            color: Theme.zilo.textMuted
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 1
        border.color: Theme.withOpacity(Theme.zilo.border, 0.6)
    }
}

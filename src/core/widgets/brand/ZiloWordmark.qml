import QtQuick
import ZiloMail.Design

// The logo beside the product name, optionally with the tagline underneath. As narrow as its
// content; in a narrower place the name gives up space first (cut with an ellipsis) and the logo
// keeps its size.
Item {
    id: root
    property bool showTagline: false
    property real size: 24

    implicitWidth: Math.max(size + 10 + name.implicitWidth, showTagline ? tagline.implicitWidth : 0)
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.Graphic
    Accessible.name: "ZILO Mail"

    Column {
        id: column
        width: root.width
        spacing: 8

        Row {
            id: row
            spacing: 10
            ZiloLogo {
                id: logo
                size: root.size
                anchors.verticalCenter: parent.verticalCenter
                Accessible.ignored: true
            }
            ZiloText {
                id: name
                objectName: "wordmarkName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, Math.min(implicitWidth, root.width - root.size - row.spacing))
                text: "ZILO Mail"
                textStyle: Theme.type.displaySmall
                pixelSize: 0.85 * root.size
                letterSpacing: -0.6
                maximumLineCount: 1
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Accessible.ignored: true  // the whole mark is named "ZILO Mail"
            }
        }

        ZiloText {
            id: tagline
            visible: root.showTagline
            width: Math.min(implicitWidth, root.width)
            text: "A calmer inbox\nfor a brighter you."
            textStyle: Theme.type.bodyLarge
            color: Theme.zilo.textMuted
            lineHeightFactor: 1.35
            wrapMode: Text.Wrap
        }
    }
}

import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// One entry of the folder sidebar: an icon (or a colour swatch), the label and the count; in the
// rail only the icon, with an unread dot and the label as its tooltip. An entry without an
// action is inert (its pointer shows no hover fill and a press does nothing).
ZiloAbstractButton {
    id: tile
    property string label: ""
    property string iconName: ""
    property color swatch: "transparent"
    property bool hasSwatch: false
    property int count: 0
    property bool unreadMark: false
    property bool selected: false
    property bool rail: false
    property bool inert: false

    readonly property color leadColor: selected ? Theme.zilo.accent : Theme.zilo.textMuted

    implicitWidth: rail ? 56 : 200
    implicitHeight: 40
    hoverEnabled: !inert
    focusPolicy: inert ? Qt.NoFocus : Qt.StrongFocus
    padding: 0
    Accessible.role: inert ? Accessible.StaticText : Accessible.Button
    Accessible.name: count > 0 && !rail ? label + ", " + count : label
    Accessible.description: unreadMark ? "has unread mail" : ""
    Accessible.checkable: !inert
    Accessible.checked: selected
    Accessible.onPressAction: if (!tile.inert) tile.clicked()

    background: Rectangle {
        radius: 12
        color: tile.selected ? Theme.zilo.selection
             : (tile.hovered && !tile.inert ? Theme.zilo.surfaceMuted : "transparent")
        border.width: tile.visualFocus ? 1.5 : 0
        border.color: Theme.zilo.accent
        Behavior on color { ColorAnimation { duration: 200 } }
    }

    contentItem: Item {
        Item {
            id: lead
            width: 18
            height: 18
            x: tile.rail ? (parent.width - width) / 2 : 12
            anchors.verticalCenter: parent.verticalCenter
            Rectangle {
                anchors.centerIn: parent
                visible: tile.hasSwatch
                width: 16
                height: 16
                radius: 4
                color: tile.swatch
            }
            ZiloIcon {
                anchors.centerIn: parent
                visible: !tile.hasSwatch
                name: tile.iconName
                size: 18
                color: tile.leadColor
            }
            Rectangle {
                objectName: "unreadDot"
                visible: tile.rail && tile.unreadMark
                width: 7
                height: 7
                radius: 3.5
                color: Theme.zilo.unread
                // Over the mark's upper right: 2 above its top, 8 from the tile's right edge.
                x: (tile.width - 8 - width) - lead.x
                y: -2
            }
        }
        ZiloText {
            objectName: "folderLabel"
            visible: !tile.rail
            anchors.left: lead.right
            anchors.leftMargin: 12
            anchors.right: countText.visible ? countText.left : parent.right
            anchors.rightMargin: countText.visible ? 8 : 12
            anchors.verticalCenter: parent.verticalCenter
            text: tile.label
            textStyle: Theme.type.bodyMedium
            weight: tile.selected || tile.unreadMark ? 600 : 400
            color: tile.selected ? Theme.zilo.accent : (tile.inert ? Theme.zilo.textMuted : Theme.zilo.text)
            elide: Text.ElideRight
            Accessible.ignored: true
        }
        ZiloText {
            id: countText
            objectName: "folderCount"
            visible: !tile.rail && tile.count > 0
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: tile.count
            textStyle: Theme.type.labelMedium
            color: tile.selected ? Theme.zilo.accent : Theme.zilo.textMuted
            Accessible.ignored: true
        }
    }

    ZiloToolTip {
        text: tile.label
        shown: tile.rail && tile.hovered
    }
}

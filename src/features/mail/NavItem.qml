import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// One slot of the bottom navigation: an icon (with an optional count badge) over its label.
ZiloAbstractButton {
    id: item
    property string label: ""
    property string iconName: ""
    property bool selected: false
    property bool inert: false
    property string badge: ""
    signal activated()

    readonly property color tint: selected ? Theme.zilo.accent : (inert ? Theme.zilo.textFaint : Theme.zilo.textMuted)

    hoverEnabled: !inert
    focusPolicy: inert ? Qt.NoFocus : Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: badge !== "" ? label + ", " + badge + " unread" : label
    Accessible.checkable: !inert
    Accessible.checked: selected
    Accessible.onPressAction: if (!item.inert) item.activated()
    onClicked: if (!inert) activated()

    background: Rectangle {
        color: "transparent"
        border.width: item.visualFocus ? 1.5 : 0
        border.color: Theme.zilo.accent
        radius: 8
    }
    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: 4
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 24
                height: 24
                ZiloIcon { anchors.fill: parent; name: item.iconName; size: 24; color: item.tint }
                Rectangle {
                    objectName: "navBadge"
                    visible: item.badge !== ""
                    x: 14
                    y: -4
                    height: 16
                    width: Math.max(16, badgeText.implicitWidth + 8)
                    radius: 8
                    color: Theme.zilo.accent
                    ZiloText {
                        id: badgeText
                        anchors.centerIn: parent
                        text: item.badge
                        textStyle: Theme.type.labelSmall
                        color: Theme.zilo.onAccent
                        Accessible.ignored: true
                    }
                }
            }
            ZiloText {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, item.width - 4)
                text: item.label
                textStyle: Theme.type.labelSmall
                color: item.tint
                elide: Text.ElideRight
                Accessible.ignored: true
            }
        }
    }
}

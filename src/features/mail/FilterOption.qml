import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// One option of the search filters: its icon, its label and a tick box at the right. Choosing
// it toggles its condition at once and leaves the menu open (it is a button, not a menu item,
// which would close the menu). Announced as a checkable item.
ZiloAbstractButton {
    id: option
    property string iconName: ""
    property string option: ""
    readonly property var itemStyle: Theme.menuItemStyle

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: itemStyle.horizontalPadding
    rightPadding: itemStyle.horizontalPadding
    implicitWidth: 240
    implicitHeight: Math.max(itemStyle.minHeight, 40)
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: option.choose()
    Accessible.onToggleAction: option.choose()

    function choose() { SearchLogic.toggle(option.option) }
    onClicked: choose()

    contentItem: Item {
        ZiloIcon {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            name: option.iconName
            size: 17
            color: option.checked ? Theme.zilo.accent : Theme.zilo.textMuted
        }
        ZiloText {
            anchors.left: icon.right
            anchors.leftMargin: 10
            anchors.right: box.left
            anchors.verticalCenter: parent.verticalCenter
            text: option.text
            textStyle: Theme.type.bodyMedium
            color: Theme.zilo.text
            weight: option.checked ? 600 : 400
            Accessible.ignored: true
        }
        Rectangle {
            id: box
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            radius: 5
            color: option.checked ? Theme.zilo.accent : "transparent"
            border.width: 1.5
            border.color: option.checked ? Theme.zilo.accent : Theme.zilo.borderStrong
            Behavior on color { ColorAnimation { duration: 120 } }
            ZiloIcon {
                anchors.centerIn: parent
                visible: option.checked
                name: "check"
                size: 13
                color: Theme.zilo.onAccent
            }
        }
    }
    background: Rectangle {
        radius: option.itemStyle.radius
        color: option.itemStyle.overlayFor(option.hovered, option.visualFocus)
    }
}

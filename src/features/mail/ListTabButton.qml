import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// One tab of the list pane: "All", "Unread", "Mentions" or "Attachments", as text with an accent
// underline (wide form) or as a pill (compact form). Mentions is never current and does nothing.
ZiloAbstractButton {
    id: tabButton
    property string tab: "all"
    property bool pill: false
    readonly property bool mentions: tab === "mentions"
    readonly property bool current: !mentions && MessageListLogic.currentTab === tab
    readonly property string label: ({ all: "All", unread: "Unread", mentions: "Mentions",
                                       attachments: "Attachments" })[tab]

    objectName: "tab_" + tab
    hoverEnabled: true
    focusPolicy: mentions ? Qt.NoFocus : Qt.StrongFocus
    padding: 0
    implicitWidth: labelText.implicitWidth + (pill ? 28 : 16)
    implicitHeight: pill ? 32 : 48
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: current
    Accessible.selectable: true
    Accessible.selected: current
    Accessible.onPressAction: tabButton.clicked()
    onClicked: if (!mentions) MessageListLogic.chooseTab(tab)

    background: Rectangle {
        radius: tabButton.pill ? height / 2 : 8
        color: tabButton.pill ? (tabButton.current ? Theme.zilo.selection : "transparent")
                              : (tabButton.hovered && !tabButton.mentions ? Theme.zilo.surfaceMuted : "transparent")
        border.width: tabButton.visualFocus ? 1.5 : (tabButton.pill && !tabButton.current ? 1 : 0)
        border.color: tabButton.visualFocus ? Theme.zilo.accent : Theme.zilo.border
        Rectangle {
            objectName: "tabUnderline"
            visible: !tabButton.pill && tabButton.current
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            height: 2
            color: Theme.zilo.accent
        }
    }
    contentItem: Item {
        ZiloText {
            id: labelText
            anchors.centerIn: parent
            text: tabButton.label
            textStyle: pill ? Theme.type.labelLarge : Theme.type.labelMedium
            color: tabButton.mentions ? Theme.zilo.textFaint
                 : tabButton.current ? Theme.zilo.accent
                 : (tabButton.pill ? Theme.zilo.text : Theme.zilo.textMuted)
            Accessible.ignored: true
        }
    }
}

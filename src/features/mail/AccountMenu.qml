import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// The account button at the right end of the wide top bar and its drop-down menu: the greeting
// and first name beside the account's avatar; the menu names the account and offers "Settings"
// and "Sign out" (which asks first).
ZiloAbstractButton {
    id: anchorButton
    objectName: "accountMenuButton"
    property string email: ""
    property string displayName: ""
    // The menu's width and horizontal offset from its last opening.
    property real menuWidth: 220
    property real menuOffset: 0
    // The drop-down menu, made the first time it opens: nothing of it is built before the
    // mailbox's first rows.
    property QtObject menu: null

    padding: 4
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: "Account: " + email

    // Opens the menu sized to the anchor: as wide as the anchor when that is over 220, else 220
    // wide with its right edge on the anchor's right edge.
    function toggleMenu() {
        if (!menu) {
            const component = Qt.createComponent(Qt.resolvedUrl("AccountMenuPopup.qml"))
            menu = component.createObject(anchorButton, { anchorButton: anchorButton })
            if (!menu) {
                console.warn("the account menu cannot be shown:", component.errorString())
                return
            }
        }
        if (menu.opened || menu.visible) {
            menu.close()
            return
        }
        const measured = anchorButton.width > 0 ? anchorButton.width : 220
        menuWidth = measured > 220 ? measured : 220
        menuOffset = measured - menuWidth
        menu.open()
    }
    onClicked: toggleMenu()

    background: Rectangle {
        radius: 999
        color: anchorButton.down || anchorButton.visualFocus || anchorButton.hovered || (!!anchorButton.menu && anchorButton.menu.visible)
               ? Theme.zilo.surfaceMuted : "transparent"
        border.width: anchorButton.visualFocus ? 2 : 0
        border.color: Theme.zilo.accent
    }

    contentItem: Row {
        spacing: 0
        ZiloAvatar {
            anchors.verticalCenter: parent.verticalCenter
            size: 32
            initials: AccountText.initials(anchorButton.email, anchorButton.displayName)
            address: anchorButton.email
        }
        Item { width: 10; height: 1 }
        Column {
            id: lines
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(160, Math.max(greeting.implicitWidth, name.implicitWidth))
            ZiloText {
                id: greeting
                objectName: "accountGreeting"
                width: lines.width
                // Worked out as the button is built; no timer refreshes it.
                text: AccountText.greeting() + ","
                textStyle: Theme.type.bodySmall
                lineHeightFactor: 1.2
                color: Theme.zilo.textMuted
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            ZiloText {
                id: name
                objectName: "accountFirstName"
                width: lines.width
                text: AccountText.firstName(anchorButton.email, anchorButton.displayName)
                textStyle: Theme.type.titleSmall
                elide: Text.ElideRight
                Accessible.ignored: true
            }
        }
        Item { width: 4; height: 1 }
        ZiloIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron_down"
            size: 20
            color: Theme.zilo.textMuted
        }
    }
}

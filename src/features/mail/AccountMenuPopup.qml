import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// The account button's drop-down menu (AccountMenu makes it by its address on first opening, so
// that none of the menu's types load before the mailbox's first rows): the account's name and
// address, "Settings" and "Sign out".
ZiloMenu {
    id: menu
    objectName: "accountMenu"
    // The account button the menu drops from (AccountMenu), its parent.
    property Item anchorButton: null
    minWidth: anchorButton.menuWidth
    width: anchorButton.menuWidth
    x: anchorButton.menuOffset
    y: anchorButton.height + 6
    // A press on the button itself is left to the button, which closes the menu; closing on
    // that press as well would open the menu again on release.
    closePolicy: B.Popup.CloseOnEscape | B.Popup.CloseOnPressOutsideParent

    Item {
        objectName: "accountMenuHeader"
        implicitWidth: anchorButton.menuWidth - 32
        implicitHeight: header.implicitHeight + 6 + 8
        Column {
            id: header
            x: 10
            y: 6
            width: parent.width - 20
            ZiloText {
                width: header.width
                text: AccountText.headerName(anchorButton.email, anchorButton.displayName)
                textStyle: Theme.type.titleSmall
                elide: Text.ElideRight
            }
            ZiloText {
                width: header.width
                text: anchorButton.email
                textStyle: Theme.type.bodySmall
                color: Theme.zilo.textMuted
                elide: Text.ElideRight
            }
        }
    }
    Item {
        implicitWidth: 1
        implicitHeight: 9
        Rectangle {
            y: 4
            width: parent.width
            height: 1
            color: Theme.zilo.border
        }
    }
    ZiloMenuItem {
        objectName: "accountMenuSettings"
        text: "Settings"
        iconName: "settings"
        iconSize: 17
        onTriggered: Providers.router.push("/mail/settings")
    }
    ZiloMenuItem {
        objectName: "accountMenuSignOut"
        text: "Sign out"
        iconName: "logout"
        iconSize: 17
        iconColor: Theme.zilo.danger
        textColor: Theme.zilo.danger
        onTriggered: Providers.auth.confirmSignOut()
    }
}

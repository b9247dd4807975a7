import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// The foot of the folder rail: a gear that opens the settings page, with the account's address
// as its tooltip. Nothing while no account is known.
Item {
    id: tile
    implicitHeight: Providers.auth.hasAccount ? 36 + 16 : 0
    visible: Providers.auth.hasAccount

    ZiloAbstractButton {
        id: button
        objectName: "settingsTile"
        anchors.centerIn: parent
        width: 36
        height: 36
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: "Settings"
        Accessible.description: Providers.auth.accountEmail
        Accessible.onPressAction: button.clicked()
        background: Rectangle {
            radius: 9
            color: button.hovered ? Theme.zilo.surfaceMuted : "transparent"
            border.width: button.visualFocus ? 1.5 : 0
            border.color: Theme.zilo.accent
        }
        contentItem: Item {
            ZiloIcon { anchors.centerIn: parent; name: "settings"; size: 20; color: Theme.zilo.textMuted }
        }
        ZiloToolTip { text: Providers.auth.accountEmail; shown: button.hovered }
        onClicked: Providers.router.push("/mail/settings")
    }
}

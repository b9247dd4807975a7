import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// The header of the narrow list pane: the wordmark with its tagline, the account's avatar (to
// the settings page) and the button that opens the folders drawer.
Item {
    id: header
    objectName: "mobileHeader"
    signal openFolders()

    implicitHeight: Math.max(wordmark.implicitHeight, 48) + 24

    ZiloWordmark {
        id: wordmark
        x: 24
        y: 12
        width: Math.min(implicitWidth, parent.width - x - avatar.width - folders.width - 16)
        showTagline: true
        size: 30
    }
    ZiloAbstractButton {
        id: avatar
        objectName: "headerAvatar"
        visible: Providers.auth.hasAccount
        anchors.right: folders.left
        anchors.verticalCenter: wordmark.verticalCenter
        width: 48
        height: 48
        padding: 4
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: "Account and settings"
        Accessible.onPressAction: avatar.clicked()
        background: Rectangle {
            radius: width / 2
            color: avatar.hovered ? Theme.zilo.surfaceMuted : "transparent"
            border.width: avatar.visualFocus ? 2 : 0
            border.color: Theme.zilo.accent
        }
        contentItem: ZiloAvatar {
            size: 40
            initials: AccountText.initials(Providers.auth.accountEmail, Providers.auth.accountDisplayName)
            address: Providers.auth.accountEmail
        }
        ZiloToolTip { text: "Account and settings"; shown: avatar.hovered }
        onClicked: Providers.router.push("/mail/settings")
    }
    ZiloIconButton {
        id: folders
        objectName: "openFoldersButton"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: wordmark.verticalCenter
        iconName: "more_vert"
        iconSize: 22
        toolTipText: "Folders"
        onClicked: header.openFolders()
    }
}

import QtQuick
import ZiloMail

// The compose page of "/compose"; `draft` is the navigation's extra value: the draft's fields,
// shown read-only until the editable form replaces them. Back returns to the mailbox.
Rectangle {
    id: screen
    objectName: "composeScreen"
    property var draft
    color: Theme.zilo.surface

    Keys.onEscapePressed: Providers.router.pop()
    Component.onCompleted: forceActiveFocus()

    ZiloIconButton {
        id: back
        objectName: "composeBack"
        x: 12
        y: 12
        iconName: "arrow_back"
        toolTipText: "Back"
        onClicked: Providers.router.pop()
    }
    DraftPreview {
        anchors.top: back.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        draft: screen.draft || ({})
        onClose: Providers.router.pop()
    }
}

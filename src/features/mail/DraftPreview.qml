import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail

// A draft shown in the reading panel: its title ("New message" or "Reply"), its fields and its
// text, read-only, with a close button. The editable form replaces it.
Item {
    id: preview
    objectName: "draftPreview"
    property var draft: ({})
    signal close()

    Accessible.role: Accessible.Pane
    Accessible.name: titleText.text

    ZiloText {
        id: titleText
        objectName: "draftTitle"
        x: 24
        y: 20
        text: preview.draft && preview.draft.isReply ? "Reply" : "New message"
        textStyle: Theme.type.titleLarge
        Accessible.role: Accessible.Heading
    }
    ZiloIconButton {
        objectName: "closeDraftButton"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: titleText.verticalCenter
        iconName: "close"
        toolTipText: "Close"
        onClicked: preview.close()
    }
    Column {
        anchors.top: titleText.bottom
        anchors.topMargin: 16
        x: 24
        width: parent.width - 48
        spacing: 8
        Repeater {
            model: [["To", "to"], ["Cc", "cc"], ["Subject", "subject"]]
            delegate: ZiloText {
                required property var modelData
                width: parent.width
                text: modelData[0] + ": " + (preview.draft ? (preview.draft[modelData[1]] || "") : "")
                textStyle: Theme.type.bodyMedium
                color: Theme.zilo.textMuted
                elide: Text.ElideRight
            }
        }
        ZiloDivider { width: parent.width }
        ZiloText {
            objectName: "draftText"
            width: parent.width
            text: preview.draft ? (preview.draft.text || "") : ""
            textStyle: Theme.type.bodyMedium
            wrapMode: Text.Wrap
        }
    }
}

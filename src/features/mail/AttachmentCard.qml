import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// One attachment: a preview (the picture of a small image, else the file kind's panel), the
// kind's tile, the name and the size. The whole card is one button that saves the file to the
// Downloads folder; it is disabled while its download runs.
ZiloAbstractButton {
    id: card
    property var attachment: ({})
    property string folder: ""
    property real uid: 0
    // Its download is running.
    readonly property bool busy: Reader.savingAttachments.indexOf(attachment.index) >= 0
    objectName: "attachmentCard_" + (attachment.filename || "")
    enabled: !busy
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitHeight: preview.height + details.height
    Accessible.role: Accessible.Button
    Accessible.name: "Download " + (attachment.filename || "") + ", " + (attachment.readableSize || "")
    Accessible.onPressAction: card.clicked()
    onClicked: Reader.saveAttachment(attachment.index)

    background: Rectangle {
        radius: 12
        color: Theme.zilo.surface
        border.width: card.visualFocus ? 1.5 : 1
        border.color: card.visualFocus ? Theme.zilo.accent : Theme.zilo.border
    }
    contentItem: Item {
        // Clipped to the card's rounded shape by keeping the preview inside its top corners.
        Item {
            id: preview
            x: 1
            y: 1
            width: card.width - 2
            height: Math.round(width * 9 / 16)
            clip: true
            AttachmentTypePanel {
                anchors.fill: parent
                kindColor: card.attachment.color || "#6B7A94"
                kindIcon: card.attachment.icon || "file"
                visible: !picture.item || !picture.item.ready
            }
            // The picture only for images of at most 5,242,880 bytes; the bytes are held only
            // while the card exists.
            Loader {
                id: picture
                anchors.fill: parent
                active: card.attachment.previewable === true
                sourceComponent: AttachmentPreview {
                    objectName: "attachmentPreview"
                    folder: card.folder
                    uid: card.uid
                    attachmentId: card.attachment.id || ""
                    mailboxData: Providers.data
                }
            }
        }
        Row {
            id: details
            anchors.top: preview.bottom
            x: 10
            width: card.width - 20
            height: 48
            spacing: 10
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                radius: 6
                color: card.attachment.color || "#6B7A94"
                ZiloIcon {
                    anchors.centerIn: parent
                    visible: !card.busy
                    name: card.attachment.icon || "file"
                    size: 16
                    color: "white"
                }
                ZiloCircularProgress {
                    anchors.centerIn: parent
                    visible: card.busy
                    running: visible
                    size: 16
                    strokeWidth: 2
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 38
                ZiloText {
                    width: parent.width
                    text: card.attachment.filename || ""
                    textStyle: Theme.type.labelLarge
                    color: Theme.zilo.text
                    elide: Text.ElideMiddle
                    Accessible.ignored: true
                }
                ZiloText {
                    width: parent.width
                    text: card.attachment.readableSize || ""
                    textStyle: Theme.type.bodySmall
                    color: Theme.zilo.textMuted
                    Accessible.ignored: true
                }
            }
        }
    }
}

import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// The message's visible attachments: "1 attachment" / "N attachments" with "Download all" (from
// two), then the cards in a grid of up to three columns (each at least 96 wide, 12 apart).
Column {
    id: root
    objectName: "readerAttachments"
    property var message: ({})
    // A "Download all" is running.
    readonly property bool busy: Reader.savingAll
    readonly property var attachments: message.attachments || []
    readonly property int columns: Math.max(1, Math.min(3, Math.floor((width + 12) / 108)))
    readonly property real cardWidth: (width - (columns - 1) * 12) / columns
    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: header.text

    Item {
        width: root.width
        height: Math.max(header.implicitHeight, downloadAll.visible ? downloadAll.implicitHeight : 0)
        ZiloText {
            id: header
            objectName: "attachmentsHeader"
            anchors.verticalCenter: parent.verticalCenter
            text: root.attachments.length === 1 ? "1 attachment" : root.attachments.length + " attachments"
            textStyle: Theme.type.titleSmall
            color: Theme.zilo.text
        }
        ZiloTextButton {
            id: downloadAll
            objectName: "downloadAll"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: root.attachments.length >= 2
            enabled: !root.busy
            text: "Download all"
            iconName: "download"
            onClicked: Reader.saveAll()
        }
    }
    Flow {
        width: root.width
        spacing: 12
        Repeater {
            model: root.attachments
            delegate: AttachmentCard {
                required property var modelData
                width: root.cardWidth
                attachment: modelData
                folder: root.message.folder
                uid: root.message.uid
            }
        }
    }
}

import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// Who wrote the message and to whom: the sender's avatar, name and address; the recipients
// summary (a control that shows or hides the details), the date and the folder; when expanded,
// the From, To, Cc and Date lines.
Item {
    id: root
    objectName: "readerParticipants"
    property var message: ({})
    property bool expanded: false
    implicitHeight: Math.max(avatar.height, lines.implicitHeight)

    ZiloAvatar {
        id: avatar
        size: 40
        initials: root.message.fromInitials || "?"
        address: root.message.fromAddress || ""
    }
    Column {
        id: lines
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        spacing: 2

        Row {
            width: parent.width
            spacing: 6
            ZiloText {
                id: senderName
                objectName: "readerSender"
                width: Math.min(implicitWidth, parent.width * 0.7)
                text: root.message.fromName || ""
                textStyle: Theme.type.titleSmall
                color: Theme.zilo.text
                elide: Text.ElideRight
            }
            ZiloText {
                objectName: "readerSenderAddress"
                width: Math.min(implicitWidth, parent.width - senderName.width - 6)
                text: "<" + (root.message.fromAddress || "") + ">"
                textStyle: Theme.type.bodySmall
                color: Theme.zilo.textMuted
                elide: Text.ElideRight
                anchors.verticalCenter: senderName.verticalCenter
            }
        }
        Row {
            width: parent.width
            spacing: 12
            ZiloAbstractButton {
                id: summaryButton
                objectName: "readerRecipients"
                // The summary takes at most 60 % of the line, the chevron and padding included.
                readonly property real textWidth: Math.max(0, Math.min(summaryText.implicitWidth, lines.width * 0.6 - 22))
                width: textWidth + 22
                implicitWidth: textWidth + 22
                implicitHeight: summaryRow.implicitHeight + 4
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                onClicked: root.expanded = !root.expanded
                Accessible.role: Accessible.Button
                Accessible.name: summaryText.text + (root.expanded ? ", hide details" : ", show details")
                Accessible.onPressAction: summaryButton.clicked()
                contentItem: Row {
                    id: summaryRow
                    x: 2
                    spacing: 2
                    ZiloText {
                        id: summaryText
                        objectName: "readerRecipientsText"
                        width: summaryButton.textWidth
                        text: root.message.summary || ""
                        textStyle: Theme.type.bodySmall
                        color: summaryButton.hovered ? Theme.zilo.text : Theme.zilo.textMuted
                        elide: Text.ElideRight
                        Accessible.ignored: true
                    }
                    ZiloIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: root.expanded ? "chevron_up" : "chevron_down"
                        size: 16
                    }
                }
                background: Rectangle {
                    radius: 6
                    color: summaryButton.visualFocus ? Theme.zilo.surfaceMuted : "transparent"
                    border.width: summaryButton.visualFocus ? 1.5 : 0
                    border.color: Theme.zilo.accent
                }
            }
            ZiloText {
                objectName: "readerDate"
                anchors.verticalCenter: summaryButton.verticalCenter
                width: Math.min(implicitWidth, lines.width - summaryButton.width - 12)
                text: (root.message.date || "") + (Reader.folderLabel !== "" ? "  \u00b7  " + Reader.folderLabel : "")
                textStyle: Theme.type.bodySmall
                color: Theme.zilo.textMuted
                elide: Text.ElideRight
            }
        }
        Column {
            objectName: "readerDetails"
            visible: root.expanded
            width: parent.width
            topPadding: 6
            spacing: 2
            Repeater {
                model: [
                    { label: "From", value: root.message.fromText || "" },
                    { label: "To", value: root.message.toLine || "" },
                    { label: "Cc", value: root.message.ccLine || "" },
                    { label: "Date", value: root.message.dateLine || "" }
                ]
                delegate: TextEdit {
                    required property var modelData
                    objectName: "readerDetail_" + modelData.label
                    visible: modelData.value !== ""
                    width: parent.width
                    height: visible ? implicitHeight : 0
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    text: modelData.label + ": " + modelData.value
                    font: Theme.type.bodySmall.font
                    color: Theme.zilo.textMuted
                    selectionColor: Theme.zilo.selection
                    selectedTextColor: Theme.zilo.text
                    activeFocusOnTab: false
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail

// The reading panel: "No message selected" while nothing is open, else the open message's
// heading and its plain text.
Item {
    id: pane
    objectName: "readingPane"
    // A back control that closes the message (the layouts where the reader replaces the list).
    property bool showBack: false
    readonly property bool hasMessage: MessageListLogic.openFolder !== ""
    readonly property var message: hasMessage ? Providers.message(MessageListLogic.openFolder, MessageListLogic.openUid, false)
                                              : null
    readonly property var body: message && message.status === AsyncValue.Data ? message.data : null

    Accessible.role: Accessible.Pane
    Accessible.name: "Reading pane"

    ZiloEmptyState {
        objectName: "noMessageSelected"
        anchors.fill: parent
        visible: !pane.hasMessage
        icon: "drafts"
        title: "No message selected"
        message: "Pick a message from the list to read it here."
    }
    ZiloCircularProgress {
        anchors.centerIn: parent
        visible: pane.hasMessage && pane.message && pane.message.loading
        running: visible
    }
    ZiloErrorState {
        anchors.fill: parent
        visible: pane.hasMessage && pane.message && pane.message.hasError
        message: pane.message ? pane.message.errorText : ""
        onRetry: Providers.reloadMessage(MessageListLogic.openFolder, MessageListLogic.openUid, false)
    }
    ZiloIconButton {
        id: back
        objectName: "readerBack"
        visible: pane.showBack && pane.hasMessage
        x: 12
        y: 12
        iconName: "arrow_back"
        toolTipText: "Back"
        onClicked: Providers.closeMessage()
    }
    Flickable {
        id: scroller
        objectName: "readerText"
        anchors.fill: parent
        anchors.margins: 24
        anchors.topMargin: back.visible ? 56 : 24
        visible: pane.body !== null
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        B.ScrollBar.vertical: B.ScrollBar {}
        Column {
            id: column
            width: scroller.width
            spacing: 8
            ZiloText {
                objectName: "readerSubject"
                width: parent.width
                text: pane.body ? pane.body.subject : ""
                textStyle: Theme.type.headlineSmall
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }
            ZiloText {
                width: parent.width
                text: pane.body ? pane.body.from : ""
                textStyle: Theme.type.bodyMedium
                color: Theme.zilo.textMuted
                wrapMode: Text.Wrap
            }
            ZiloText {
                width: parent.width
                text: pane.body ? pane.body.date : ""
                textStyle: Theme.type.bodySmall
                color: Theme.zilo.textMuted
            }
            Item { width: 1; height: 8 }
            TextEdit {
                objectName: "readerBody"
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: pane.body ? pane.body.text : ""
                font: Theme.font(400, 14, 0)
                color: Theme.zilo.text
                selectionColor: Theme.zilo.selection
                selectedTextColor: Theme.zilo.text
                textFormat: TextEdit.PlainText
                Accessible.role: Accessible.EditableText
                Accessible.name: "Message text"
                Accessible.description: text
            }
        }
    }
}

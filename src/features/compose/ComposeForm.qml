import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design
import ZiloMail.Compose

// The compose form of the compose page and of the reading pane: the compose bar (close, title,
// save state, save, send), the From, To (with Cc/Bcc), Cc, Bcc and Subject rows, and the body.
// The draft is saved 3 seconds after the last change of any field (text or caret), on Ctrl+S and
// the save control, and before closing; Ctrl+Enter sends. `closeAction` is the host's way of
// removing the form (the page pops its route, the pane empties the draft cell).
FocusScope {
    id: form
    objectName: "composeForm"
    property var draft
    // In the reading pane (side padding 24) or on its own page (16).
    property bool embedded: true
    readonly property alias logic: logic
    signal closeAction()

    // The page's back action and Esc: save, then close.
    function requestClose() { logic.close() }

    // Ctrl+Enter sends and Ctrl+S saves wherever the focus is in the form; every field passes its
    // keys here before it handles them itself.
    function handleKey(event) {
        const mods = event.modifiers & (Qt.ShiftModifier | Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)
        if (mods !== Qt.ControlModifier) return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            logic.send()
            event.accepted = true
        } else if (event.key === Qt.Key_S) {
            logic.saveDraft()
            event.accepted = true
        }
    }
    Keys.onPressed: (event) => handleKey(event)

    Accessible.role: Accessible.Form
    Accessible.name: logic.title

    ComposeFormState {
        id: logic
        services: Compose.services
        draft: form.draft
        onCloseRequested: form.closeAction()
    }
    // The fields take their first texts without that counting as a change.
    Component.onCompleted: Qt.callLater(() => logic.armed = true)

    readonly property real sidePadding: embedded ? 24 : 16

    // ---- the compose bar ----
    Item {
        id: bar
        objectName: "composeBar"
        width: parent.width
        height: 52

        ZiloIconButton {
            id: closeButton
            objectName: "composeClose"
            anchors.left: parent.left
            anchors.leftMargin: form.sidePadding - 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "close"
            toolTipText: "Close and keep the draft"
            enabled: !logic.sending
            onClicked: form.requestClose()
        }
        ZiloText {
            id: titleText
            objectName: "composeTitle"
            anchors.left: closeButton.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: logic.title
            textStyle: Theme.type.titleMedium
            Accessible.role: Accessible.Heading
        }
        ZiloText {
            objectName: "composeSaveStatus"
            anchors.left: titleText.right
            anchors.leftMargin: 12
            anchors.right: saveButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            text: logic.saveStatus
            textStyle: Theme.type.bodySmall
            color: logic.saveFailed ? Theme.zilo.danger : Theme.zilo.textFaint
            elide: Text.ElideRight
        }
        ZiloIconButton {
            id: saveButton
            objectName: "composeSave"
            anchors.right: sendButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "save"
            toolTipText: "Save draft"
            enabled: !logic.sending
            onClicked: logic.saveDraft()
        }
        ZiloFilledButton {
            id: sendButton
            objectName: "composeSend"
            anchors.right: parent.right
            anchors.rightMargin: form.sidePadding
            anchors.verticalCenter: parent.verticalCenter
            text: logic.sending ? "Sending" : "Send"
            enabled: !logic.sending
            onClicked: logic.send()
            contentItem: Item {
                implicitWidth: sendRow.implicitWidth
                implicitHeight: sendRow.implicitHeight
                Row {
                    id: sendRow
                    anchors.centerIn: parent
                    spacing: 8
                    ZiloCircularProgress {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: logic.sending
                        running: visible
                        size: 16
                        strokeWidth: 2
                        Accessible.ignored: true
                    }
                    ZiloIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !logic.sending
                        name: "send"
                        size: 18
                        color: sendButton.foregroundColor
                    }
                    ZiloText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: sendButton.text
                        textStyle: Theme.type.labelLarge
                        color: sendButton.foregroundColor
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
    ZiloDivider {
        id: barDivider
        anchors.top: bar.bottom
        width: parent.width
    }

    // ---- the header rows ----
    Column {
        id: header
        anchors.top: barDivider.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: form.sidePadding
        anchors.rightMargin: form.sidePadding

        Field {
            objectName: "fromRow"
            label: "From"
            visible: logic.from !== ""
            ZiloText {
                objectName: "composeFrom"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                text: logic.from
                textStyle: Theme.type.bodyMedium
                color: Theme.zilo.textMuted
                elide: Text.ElideRight
                Accessible.name: "From " + text
            }
        }
        Field {
            label: "To"
            trailing: ZiloTextButton {
                objectName: "composeShowCcBcc"
                visible: !logic.ccBccShown
                text: "Cc/Bcc"
                onClicked: { logic.showCcBcc(); ccField.forceActiveFocus() }
            }
            AddressInput {
                id: toField
                host: form
                objectName: "composeTo"
                label: "To"
                placeholderText: "sam@example.com"
                text: logic.to
                onTextChanged: logic.to = text
            }
        }
        Field {
            label: "Cc"
            visible: logic.ccBccShown
            AddressInput {
                id: ccField
                host: form
                objectName: "composeCc"
                label: "Cc"
                text: logic.cc
                onTextChanged: logic.cc = text
            }
        }
        Field {
            label: "Bcc"
            visible: logic.ccBccShown
            AddressInput {
                objectName: "composeBcc"
                host: form
                label: "Bcc"
                text: logic.bcc
                onTextChanged: logic.bcc = text
            }
        }
        Field {
            label: "Subject"
            PlainField {
                objectName: "composeSubject"
                host: form
                placeholderText: "Subject"
                Accessible.name: "Subject"
                text: logic.subject
                onTextChanged: logic.subject = text
            }
        }
    }

    // ---- the body ----
    B.ScrollView {
        id: bodyScroll
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: form.sidePadding - 4
        anchors.rightMargin: form.sidePadding - 4
        clip: true

        B.TextArea {
            id: body
            objectName: "composeBody"
            topPadding: 16
            bottomPadding: 16
            leftPadding: 4
            rightPadding: 4
            background: null
            wrapMode: TextEdit.Wrap
            placeholderText: "Write your message…"
            placeholderTextColor: Theme.zilo.textFaint
            color: Theme.zilo.text
            font: Theme.type.bodyMedium.font
            selectByMouse: true
            persistentSelection: true
            selectionColor: Theme.withOpacity(Theme.zilo.accent, 0.3)
            selectedTextColor: Theme.zilo.text
            Accessible.name: "Message"
            Accessible.description: "Write your message"
            text: logic.body
            onTextChanged: logic.body = text
            onCursorPositionChanged: logic.noteChange()
            Keys.onPressed: (event) => form.handleKey(event)

            // The editing commands of a desktop text field, also from the pointer.
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (point) => {
                    editMenu.editor = body
                    editMenu.popup(body, point.position.x, point.position.y)
                }
            }
        }
    }

    ZiloMenu {
        id: editMenu
        objectName: "composeEditMenu"
        property var editor: null
        minWidth: 180
        ZiloMenuItem { text: "Undo"; enabled: editMenu.editor && editMenu.editor.canUndo; onTriggered: editMenu.editor.undo() }
        ZiloMenuItem { text: "Redo"; enabled: editMenu.editor && editMenu.editor.canRedo; onTriggered: editMenu.editor.redo() }
        ZiloMenuItem { text: "Cut"; enabled: editMenu.editor && editMenu.editor.selectedText !== ""; onTriggered: editMenu.editor.cut() }
        ZiloMenuItem { text: "Copy"; enabled: editMenu.editor && editMenu.editor.selectedText !== ""; onTriggered: editMenu.editor.copy() }
        ZiloMenuItem { text: "Paste"; enabled: editMenu.editor && editMenu.editor.canPaste; onTriggered: editMenu.editor.paste() }
        ZiloMenuItem { text: "Select all"; onTriggered: editMenu.editor.selectAll() }
        onClosed: if (editor) editor.forceActiveFocus()
    }

    // One header row: the label in a column 64 wide, the field, an optional trailing control and
    // a hairline under it; at least 44 high.
    component Field: Item {
        id: field
        property string label: ""
        default property alias content: slot.data
        property alias trailing: trailingSlot.data
        width: parent ? parent.width : 0
        height: visible ? 44 : 0

        ZiloText {
            id: labelText
            width: 64
            anchors.verticalCenter: parent.verticalCenter
            text: field.label
            textStyle: Theme.type.bodyMedium
            color: Theme.zilo.textMuted
            Accessible.ignored: true
        }
        Item {
            id: slot
            anchors.left: labelText.right
            anchors.right: trailingSlot.left
            anchors.rightMargin: trailingSlot.width > 0 ? 4 : 0
            height: parent.height
        }
        Row {
            id: trailingSlot
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
        }
        ZiloDivider {
            anchors.bottom: parent.bottom
            width: parent.width
        }
    }

    // A one-line field without border or fill.
    component PlainField: B.TextField {
        // The form whose keys and change notes this field passes on.
        property Item host: null
        anchors.fill: parent
        leftPadding: 0
        rightPadding: 0
        background: null
        color: Theme.zilo.text
        placeholderTextColor: Theme.zilo.textFaint
        font: Theme.type.bodyMedium.font
        selectByMouse: true
        persistentSelection: true
        selectionColor: Theme.withOpacity(Theme.zilo.accent, 0.3)
        selectedTextColor: Theme.zilo.text
        verticalAlignment: TextInput.AlignVCenter
        onCursorPositionChanged: if (host) host.logic.noteChange()
        // What a key does before the field takes it (an address field adds its list's keys).
        function keyPressed(event) { if (host) host.handleKey(event) }
        Keys.onPressed: (event) => keyPressed(event)
    }

    // An address field (To, Cc, Bcc) with the contact suggestions for the address being typed:
    // from two characters on, at most 340 × 220, Up and Down move the highlight, Enter takes it,
    // Escape closes the list. Choosing rewrites the text after the last comma to the address and
    // appends ", ".
    component AddressInput: PlainField {
        id: input
        property string label: ""
        property int highlighted: 0
        readonly property var suggestions: suggest.suggestions
        readonly property bool listOpen: suggestions.length > 0

        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        Accessible.name: label
        onTextEdited: suggest.textEdited(text)
        onSuggestionsChanged: highlighted = 0
        onActiveFocusChanged: if (!activeFocus) focusLeft.restart()

        function choose(index) {
            if (index < 0 || index >= suggestions.length) return
            text = Compose.withSuggestion(text, suggestions[index].address)
            cursorPosition = length
            suggest.dismiss()
        }

        function keyPressed(event) {
            const mods = event.modifiers & (Qt.ShiftModifier | Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)
            if (input.listOpen && mods === Qt.NoModifier) {
                if (event.key === Qt.Key_Down) {
                    input.highlighted = Math.min(input.highlighted + 1, input.suggestions.length - 1)
                    event.accepted = true
                    return
                } else if (event.key === Qt.Key_Up) {
                    input.highlighted = Math.max(input.highlighted - 1, 0)
                    event.accepted = true
                    return
                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    input.choose(input.highlighted)
                    event.accepted = true
                    return
                } else if (event.key === Qt.Key_Escape) {
                    suggest.dismiss()
                    event.accepted = true
                    return
                }
            }
            if (input.host) input.host.handleKey(event)
        }

        AddressSuggestions { id: suggest; services: Compose.services }
        // Leaving the field closes its list (after a press on a row has been taken).
        Timer {
            id: focusLeft
            interval: 150
            onTriggered: if (!input.activeFocus) suggest.dismiss()
        }

        B.Popup {
            id: list
            objectName: input.objectName + "Suggestions"
            y: input.height
            x: 0
            width: Math.min(340, Math.max(220, input.width))
            height: Math.min(220, rows.contentHeight + topPadding + bottomPadding)
            padding: 0
            topPadding: 4
            bottomPadding: 4
            focus: false
            closePolicy: B.Popup.NoAutoClose
            visible: input.listOpen
            background: Rectangle {
                color: Theme.zilo.surfaceRaised
                border.width: 1
                border.color: Theme.zilo.border
                radius: 9
            }
            contentItem: ListView {
                id: rows
                objectName: input.objectName + "SuggestionList"
                clip: true
                model: input.suggestions
                currentIndex: input.highlighted
                boundsBehavior: Flickable.StopAtBounds
                onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
                Accessible.role: Accessible.List
                Accessible.name: "Suggestions"
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "suggestion_" + index
                    width: rows.width
                    height: rowColumn.implicitHeight + 16
                    // The highlighted row is marked, so a keyboard user sees what Enter takes.
                    color: index === input.highlighted ? Theme.zilo.selection
                         : (rowMouse.containsMouse ? Theme.zilo.surfaceMuted : "transparent")
                    Accessible.role: Accessible.ListItem
                    Accessible.name: (modelData.name ? modelData.name + ", " : "") + modelData.address
                    Accessible.selectable: true
                    Accessible.selected: index === input.highlighted
                    Accessible.onPressAction: input.choose(index)
                    Column {
                        id: rowColumn
                        x: 12
                        width: parent.width - 24
                        anchors.verticalCenter: parent.verticalCenter
                        ZiloText {
                            width: parent.width
                            visible: row.modelData.name !== ""
                            text: row.modelData.name
                            textStyle: Theme.type.labelLarge
                            elide: Text.ElideRight
                        }
                        ZiloText {
                            width: parent.width
                            text: row.modelData.address
                            textStyle: Theme.type.bodySmall
                            color: Theme.zilo.textMuted
                            elide: Text.ElideRight
                        }
                    }
                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onPressed: input.choose(row.index)
                    }
                }
            }
        }
    }
}

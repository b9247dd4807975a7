import QtQuick
import ZiloMail.State
import ZiloMail.Compose

// The compose form in the reading pane of the three-pane mailbox, for the draft record in the
// shell's draft cell. The form belongs to that record: another record in the cell replaces the
// form by a new one (the old one stores its changes as it goes), the same record keeps it.
// Closing empties the cell and the reader returns.
Item {
    id: pane
    objectName: "composePane"
    Repeater {
        // The model changes only when the cell gets a different record (or none).
        model: Providers.mailbox.hasComposeDraft ? [Compose.shellDraft] : []
        delegate: ComposeForm {
            required property var modelData
            width: pane.width
            height: pane.height
            draft: modelData
            embedded: true
            onCloseAction: Compose.closeShellDraft()
        }
    }
}

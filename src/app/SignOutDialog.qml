import QtQuick
import ZiloMail.Design
import ZiloMail.Design
import ZiloMail

// The question asked before signing out. `answer` is true after "Sign out", false after
// "Cancel" and stays null when the dialog is dismissed by Esc or a press outside it; `finished`
// reports it once the dialog has closed.
ZiloDialog {
    id: dialog
    objectName: "signOutDialog"
    property var answer: null
    signal finished(var answer)

    title: "Sign out of ZILO Mail?"
    width: Math.min(420, parent ? parent.width - 48 : 420)

    ZiloText {
        objectName: "signOutDialogText"
        width: dialog.availableWidth
        text: "Your mail stays on the server. You will need to sign in with ZILOID again on this device."
        textStyle: Theme.type.bodyMedium
        color: Theme.zilo.textMuted
        wrapMode: Text.Wrap
    }

    actions: [
        ZiloTextButton {
            objectName: "signOutCancel"
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            text: "Cancel"
            onClicked: { dialog.answer = false; dialog.close() }
        },
        ZiloFilledButton {
            objectName: "signOutConfirm"
            text: "Sign out"
            onClicked: { dialog.answer = true; dialog.close() }
        }
    ]

    // The confirming button takes the keyboard focus, so Tab moves to "Cancel" and Esc dismisses.
    onOpened: actions[1].forceActiveFocus(Qt.PopupFocusReason)
    onClosed: finished(answer)
}

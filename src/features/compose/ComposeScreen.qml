import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Compose

// The compose page of "/compose" for windows narrower than 1280: the form on `surface`, centred
// and at most 900 wide. `draft` is the navigation's extra value (the draft record); without one
// the form writes a new, empty message. The system's back action (Esc, Alt+Left, the Back key,
// the pointer's back button) is the form's close: the draft is saved, then the page is popped.
Rectangle {
    id: screen
    objectName: "composeScreen"
    property var draft
    color: Theme.zilo.surface

    Accessible.role: Accessible.Pane
    Accessible.name: form.logic.title

    function isBack(event) {
        const mods = event.modifiers & (Qt.ShiftModifier | Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)
        return (mods === Qt.NoModifier && (event.key === Qt.Key_Escape || event.key === Qt.Key_Back))
            || (mods === Qt.AltModifier && event.key === Qt.Key_Left)
    }

    ComposeForm {
        id: form
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(900, parent.width)
        draft: screen.draft
        embedded: false
        focus: true
        onCloseAction: Providers.router.pop()
    }
    Keys.onPressed: (event) => {
        if (screen.isBack(event)) {
            form.requestClose()
            event.accepted = true
        }
    }
    // The pointer's back button, wherever it is pressed on the page.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: form.requestClose()
    }
    Component.onCompleted: forceActiveFocus()
}

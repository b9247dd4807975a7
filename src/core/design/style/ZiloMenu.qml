import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Templates as T
import ZiloMail.Design

// A drop-down menu in the shared menu style: `surfaceRaised`, flat, padding 6, corners of 12 with a
// 1-pixel `border` edge, at least `minWidth` (220) wide. Entries are ZiloMenuItems.
B.Menu {
    id: control
    property real minWidth: 220
    readonly property var menuStyle: Theme.menuStyleWith(minWidth)

    padding: menuStyle.padding
    implicitWidth: Math.max(menuStyle.minWidth, contentItem.implicitWidth + leftPadding + rightPadding)
    font: Theme.type.bodyMedium.font
    delegate: ZiloMenuItem {}

    // The keyboard focus goes back to where it was when the menu opened: a closed popup leaves
    // it on the bare window, where no shortcut or list key would arrive any more. Focus that
    // moved elsewhere meanwhile (a dialog opened by an entry, a field clicked) stays there.
    // (Read through the background: a popup is no item, and has no window of its own.)
    property Item focusBeforeOpening: null
    onAboutToShow: focusBeforeOpening = background.Window.activeFocusItem
    onClosed: {
        const before = focusBeforeOpening
        focusBeforeOpening = null
        const overlay = T.Overlay.overlay
        Qt.callLater(() => {
            // Another popup (the dialog an entry opened) takes the focus as it opens.
            for (let i = 0; overlay && i < overlay.children.length; ++i) {
                if (overlay.children[i].visible) return
            }
            const now = background.Window.activeFocusItem
            if (before && before.visible && (!now || now === background.Window.contentItem)) before.forceActiveFocus()
        })
    }

    background: Rectangle {
        implicitWidth: control.menuStyle.minWidth
        implicitHeight: control.menuStyle.minHeight
        color: control.menuStyle.background
        radius: control.menuStyle.radius
        border.width: control.menuStyle.borderWidth
        border.color: control.menuStyle.borderColor
    }
}

import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// "More": a three-dots button whose menu (entries 48 high) holds the reply entries (Reply, Reply
// all, Forward), the marking entries (Mark as unread, Mark as spam), or both with a divider.
ZiloIconButton {
    id: button
    property bool replyEntries: true
    property bool markEntries: false
    // The menu, made the first time it opens.
    property QtObject menu: null
    iconName: "more_vert"
    toolTipText: "More"
    Accessible.role: Accessible.ButtonMenu
    onClicked: {
        if (!menu) {
            const component = Qt.createComponent(Qt.resolvedUrl("ReaderMoreMenuPopup.qml"))
            menu = component.createObject(button, { button: button })
            if (!menu) {
                console.warn("the menu cannot be shown:", component.errorString())
                return
            }
        }
        if (menu.opened) menu.close()
        else menu.open()
    }
}

import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// An HTML body as the reader shows it: laid out whole as one column, remote images only for the
// copy loaded with them, links handed to Reader.openLink, the readable text as the accessible
// description, and the focused link (Tab) brought into view.
//
// While the body is laid out on the layout worker, a quiet placeholder of its height class stands
// in its place (still bars, no animation: the wait is a few frames): short, medium or long by the
// length of the HTML, so that what follows the body does not jump about.
HtmlView {
    id: view
    signal revealRequest(real top, real bottom)
    property color placeholderColor: Theme.zilo.surfaceMuted
    allowRemoteImages: Reader.remoteImages
    activeFocusOnTab: true
    placeholderHeight: html.length < 4096 ? 76 : (html.length < 32768 ? 336 : 700)
    onLinkActivated: (url) => Reader.openLink(url)
    onFocusedLinkChanged: if (focusedLink >= 0) view.revealRequest(focusedLinkRect.y, focusedLinkRect.y + focusedLinkRect.height)
    Accessible.role: Accessible.Document
    Accessible.name: "Message"
    Accessible.description: view.plainText

    Column {
        objectName: "readerBodyPlaceholder"
        visible: view.busy
        width: view.width
        spacing: 12
        topPadding: 6
        Accessible.role: Accessible.ProgressBar
        Accessible.name: "Loading message"
        Repeater {
            model: view.busy ? Math.max(1, Math.floor((view.placeholderHeight - 6) / 28)) : 0
            delegate: Rectangle {
                required property int index
                width: view.width * (index % 4 === 3 ? 0.55 : (index % 2 === 0 ? 0.94 : 0.86))
                height: 16
                radius: 4
                color: view.placeholderColor
            }
        }
    }
}

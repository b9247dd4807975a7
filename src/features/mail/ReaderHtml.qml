import QtQuick
import ZiloMail

// An HTML body as the reader shows it: laid out whole as one column, remote images only for the
// copy loaded with them, links handed to Reader.openLink, the readable text as the accessible
// description, and the focused link (Tab) brought into view.
HtmlView {
    id: view
    signal revealRequest(real top, real bottom)
    allowRemoteImages: Reader.remoteImages
    activeFocusOnTab: true
    onLinkActivated: (url) => Reader.openLink(url)
    onFocusedLinkChanged: if (focusedLink >= 0) view.revealRequest(focusedLinkRect.y, focusedLinkRect.y + focusedLinkRect.height)
    Accessible.role: Accessible.Document
    Accessible.name: "Message"
    Accessible.description: view.plainText
}

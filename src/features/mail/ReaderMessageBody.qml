import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// The message's body: its HTML in an HtmlView (a designed newsletter on a white panel in light
// colours, laid out at its own width and scaled down to fit), else its plain text, else "(This
// message has no readable content.)". Links go to Reader.openLink, which lets only http, https
// and mailto leave the application. The body's readable text is its accessible description.
Item {
    id: root
    property var message: ({})
    property string html: Reader.html
    // Laid out ahead only (see Reader.prefetched): the HTML view puts its document aside for the
    // reader and shows nothing; remote images are never loaded.
    property bool prefetchOnly: false
    // Which of the documents laid out ahead keeps its painted tiles (HtmlView.keepRank).
    property int prefetchRank: 0
    // The visible part of this item (its own coordinates), from the scrolling page.
    property rect viewport: Qt.rect(0, 0, width, height)
    signal revealRequest(real top, real bottom)

    readonly property bool hasHtml: message.hasHtml === true
    readonly property bool designed: hasHtml && message.designed === true
    // Which body shows: "empty", "text", "html", "designed", or "" (nothing, laid out ahead only).
    readonly property string kind: prefetchOnly ? (hasHtml ? (designed ? "designed" : "html") : "")
                                   : message.hasBody !== true ? "empty" : (designed ? "designed" : (hasHtml ? "html" : "text"))
    // Each kind of body is made the first time it is needed and kept, hidden and empty, while
    // another kind shows: going from a plain message to a newsletter and back does not build
    // the body again each time. The reader's own body goes with the reader when it closes (and
    // stays while the next message loads); a slot for laying out ahead lets its bodies go when
    // it is emptied, so that nothing laid out outlives the messages shown and laid out ahead.
    readonly property bool present: message.hasBody !== undefined
    property var made: ({})
    onKindChanged: markMade()
    onPresentChanged: {
        if (prefetchOnly && !present) made = ({})
        markMade()
    }
    Component.onCompleted: markMade()
    function markMade() {
        if ((present || !prefetchOnly) && kind !== "" && made[kind] !== true) {
            const next = Object.assign({}, made)
            next[kind] = true
            made = next
        }
    }
    readonly property Item current: kind === "designed" ? designedLoader.item : kind === "html" ? htmlLoader.item
                                    : kind === "text" ? textLoader.item : kind === "empty" ? emptyLoader.item : null
    implicitHeight: current ? current.implicitHeight : 0

    Loader {
        id: emptyLoader
        width: root.width
        active: root.kind === "empty" || root.made.empty === true
        visible: root.kind === "empty"
        sourceComponent: emptyBody
    }
    Loader {
        id: textLoader
        width: root.width
        active: root.made.text === true
        visible: root.kind === "text"
        sourceComponent: textBody
    }
    Loader {
        id: htmlLoader
        width: root.width
        active: root.made.html === true
        visible: root.kind === "html"
        sourceComponent: htmlBody
    }
    Loader {
        id: designedLoader
        width: root.width
        active: root.made.designed === true
        visible: root.kind === "designed"
        sourceComponent: designedBody
    }

    Component {
        id: emptyBody
        ZiloText {
            objectName: root.kind === "empty" ? "readerNoContent" : ""
            width: root.width
            text: "(This message has no readable content.)"
            textStyle: Theme.type.bodyLarge
            color: Theme.zilo.textFaint
            wrapMode: Text.Wrap
        }
    }
    Component {
        id: textBody
        TextEdit {
            objectName: root.kind === "text" ? "readerPlainText" : ""
            width: root.width
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            persistentSelection: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            text: root.kind === "text" ? Reader.text : ""
            font: Theme.type.bodyLarge.font
            color: Theme.zilo.text
            selectionColor: Theme.zilo.selection
            selectedTextColor: Theme.zilo.text
            activeFocusOnTab: true
            Accessible.role: Accessible.Document
            Accessible.name: "Message"
            Accessible.description: text
            Keys.onPressed: (event) => {
                // The page scrolls with the keys a read-only text does not use itself.
                if (event.key === Qt.Key_PageDown || event.key === Qt.Key_PageUp) event.accepted = false
            }
        }
    }
    Component {
        id: htmlBody
        ReaderHtml {
            objectName: root.kind !== "html" ? "" : root.prefetchOnly ? "readerPrefetchHtml" : "readerHtml"
            width: root.width
            html: root.kind === "html" ? root.html : ""
            keepOnly: root.prefetchOnly
            keepRank: root.prefetchRank
            viewport: root.viewport
            textColor: Theme.zilo.text
            linkColor: Theme.zilo.accent
            selectionColor: Theme.zilo.selection
            focusColor: Theme.zilo.accent
            font: Theme.type.bodyLarge.font
            lineHeight: 1.6
            onRevealRequest: (top, bottom) => root.revealRequest(top, bottom)
        }
    }
    Component {
        id: designedBody
        // Always light, whatever the theme: the newsletter brings its own colours.
        Rectangle {
            objectName: root.kind !== "designed" ? "" : root.prefetchOnly ? "readerPrefetchDesigned" : "readerDesigned"
            width: root.width
            implicitHeight: designedView.implicitHeight
            radius: 9
            color: "#FFFFFF"
            clip: true
            ReaderHtml {
                id: designedView
                objectName: root.kind !== "designed" ? "" : root.prefetchOnly ? "readerPrefetchHtml" : "readerHtml"
                width: parent.width
                html: root.kind === "designed" ? root.html : ""
                keepOnly: root.prefetchOnly
                keepRank: root.prefetchRank
                htmlWidth: root.message.htmlWidth > 0 ? root.message.htmlWidth : 0
                viewport: root.viewport
                textColor: "#1F2328"
                linkColor: "#0F77FF"
                backgroundColor: "#FFFFFF"
                selectionColor: "#EBF3FF"
                focusColor: "#0F77FF"
                placeholderColor: "#EEF0F3"
                font: Theme.type.bodyMedium.font
                lineHeight: 1.4
                onRevealRequest: (top, bottom) => root.revealRequest(top, bottom)
            }
        }
    }
}

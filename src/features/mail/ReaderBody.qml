import QtQuick
import QtQuick.Templates as T
import ZiloMail.Design
import ZiloMail.Mail

// One loaded message: the toolbar, then a scrolling page (participants, heading, the
// blocked-images banner, the body, the attachments, and in the compact layout the reply
// buttons), and in the wide layout the reply buttons pinned under the page.
// Keys on the page: Up/Down scroll by a line, Page Up/Page Down and Space by a page, Home/End.
FocusScope {
    id: body
    objectName: "readerBody"
    property var message: ({})
    property bool showBack: false
    readonly property bool compact: (Window.width > 0 ? Window.width : width) < 600
    readonly property real sidePadding: compact ? 16 : 24

    // Another message in this reader: the page at its top, the details collapsed, and the
    // keyboard on the page (as for a reader built for it).
    function restart() {
        participants.expanded = false
        scroller.contentY = 0
        scroller.focus = true
    }

    ReaderToolbar {
        id: toolbar
        anchors.left: parent.left
        anchors.right: parent.right
        compact: body.compact
        showBack: body.showBack
    }
    ZiloDivider {
        id: toolbarDivider
        anchors.top: toolbar.bottom
        width: parent.width
        visible: !body.compact
    }

    Flickable {
        id: scroller
        objectName: "readerScroller"
        anchors.top: body.compact ? toolbar.bottom : toolbarDivider.bottom
        anchors.bottom: pinned.top
        anchors.left: parent.left
        anchors.right: parent.right
        contentWidth: width
        contentHeight: page.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        focus: true
        activeFocusOnTab: false
        T.ScrollBar.vertical: ZiloScrollBar {}
        ZiloWheelArea { flickable: scroller }

        function scrollTo(y) {
            contentY = Math.max(0, Math.min(y, contentHeight - height))
        }
        // Brings a rectangle of the page (page coordinates) into view.
        function reveal(top, bottom) {
            const t = top + page.y
            const b = bottom + page.y
            if (t < contentY) scrollTo(t - 16)
            else if (b > contentY + height) scrollTo(b - height + 16)
        }
        Keys.onPressed: (event) => {
            const page = Math.max(40, height - 40)
            if (event.key === Qt.Key_Down) scrollTo(contentY + 40)
            else if (event.key === Qt.Key_Up) scrollTo(contentY - 40)
            else if (event.key === Qt.Key_PageDown || event.key === Qt.Key_Space) scrollTo(contentY + page)
            else if (event.key === Qt.Key_PageUp) scrollTo(contentY - page)
            else if (event.key === Qt.Key_Home) scrollTo(0)
            else if (event.key === Qt.Key_End) scrollTo(contentHeight)
            else return
            event.accepted = true
        }

        Column {
            id: page
            y: 16
            x: (scroller.width - width) / 2
            width: Math.min(900, Math.max(0, scroller.width - 2 * body.sidePadding))

            ReaderParticipants {
                id: participants
                width: page.width
                message: body.message
            }
            Item { width: 1; height: 16 }
            ReaderHeading {
                width: page.width
                message: body.message
                compact: body.compact
            }
            Item { width: 1; height: 16 }
            Loader {
                width: page.width
                active: body.message.blockedImages > 0
                visible: active
                sourceComponent: BlockedImagesBanner {
                    count: body.message.blockedImages
                    address: body.message.fromAddress
                }
            }
            Item { width: 1; height: body.message.blockedImages > 0 ? 12 : 0 }
            ReaderMessageBody {
                id: messageBody
                width: page.width
                message: body.message
                // The part of the body inside the scrolling area's window.
                viewport: Qt.rect(0, scroller.contentY - page.y - y, width, scroller.height)
                onRevealRequest: (top, bottom) => scroller.reveal(messageBody.y + top, messageBody.y + bottom)
            }
            Loader {
                width: page.width
                active: body.message.attachments !== undefined && body.message.attachments.length > 0
                visible: active
                sourceComponent: Column {
                    Item { width: 1; height: 24 }
                    ZiloDivider { width: parent.width }
                    Item { width: 1; height: 16 }
                    ReaderAttachments { width: parent.width; message: body.message }
                }
            }
            Loader {
                width: page.width
                active: body.compact
                visible: active
                sourceComponent: Column {
                    Item { width: 1; height: 24 }
                    ReaderReplyActions { width: parent.width; compact: true }
                }
            }
        }
    }

    Item {
        id: pinned
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: body.compact ? 0 : replyRow.height + 24 + 1
        visible: !body.compact
        ZiloDivider { width: parent.width }
        ReaderReplyActions {
            id: replyRow
            x: body.sidePadding
            y: 13
            width: parent.width - 2 * body.sidePadding
            compact: false
        }
    }
}

import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// The reader of the open message: "No message selected" while nothing is open, a progress mark
// while it loads, the error with "Try again", else the message (ReaderBody). Which copy is loaded
// (with or without remote images) is the `Reader` logic's choice. showBack: the layouts where
// the reader takes the list's place offer "Back".
FocusScope {
    id: pane
    objectName: "readingPane"
    property bool showBack: false

    Accessible.role: Accessible.Pane
    Accessible.name: "Reading pane"

    ZiloEmptyState {
        objectName: "noMessageSelected"
        anchors.fill: parent
        visible: Reader.status === LoadState.Idle
        icon: "drafts"
        title: "No message selected"
        message: "Pick a message from the list to read it here."
    }
    ZiloCircularProgress {
        objectName: "readerProgress"
        anchors.centerIn: parent
        visible: Reader.status === LoadState.Loading
        running: visible
        Accessible.role: Accessible.ProgressBar
        Accessible.name: "Loading message"
    }
    ZiloErrorState {
        objectName: "readerError"
        anchors.fill: parent
        visible: Reader.status === LoadState.Failed
        message: Reader.errorText
        onRetry: Reader.retry()
    }
    // Built when the first message shows, and kept while one message follows another, so that
    // the switch costs no new items: each message starts with its participants collapsed and the
    // page at its top (ReaderBody.restart). While the next message loads the body stays built
    // but hidden under the progress mark (an item hidden keeps the keyboard focus and takes no
    // pointer), instead of being destroyed and built again when the message arrives, which held
    // the window's thread for the whole ReaderBody at once. Closing the message or a failure
    // lets it go.
    Loader {
        id: bodyLoader
        anchors.fill: parent
        active: Reader.status === LoadState.Ready || (Reader.status === LoadState.Loading && item !== null)
        visible: Reader.status === LoadState.Ready
        focus: true
        property int serial: Reader.serial
        onSerialChanged: if (item) item.restart()
        sourceComponent: ReaderBody {
            message: Reader.message
            showBack: pane.showBack
        }
    }

    // The messages next to the open one and a row the pointer rests on (Reader.prefetched, three
    // slots), laid out ahead on the layout worker at the width and in the styles of the reader's
    // body (ReaderBody's page: at most 900 wide, padded 16 or 24 at the sides), so that opening
    // one shows it in the next frame. Never drawn; remote images never load.
    readonly property bool compact: (Window.width > 0 ? Window.width : width) < 600
    Repeater {
        model: 3
        delegate: ReaderMessageBody {
            required property int index
            objectName: "readerPrefetch_" + index
            visible: false
            width: Math.min(900, Math.max(0, pane.width - 2 * (pane.compact ? 16 : 24)))
            // What the reader shows first of a message (its top, at most the pane's height):
            // painted ahead with the layout, so that opening it paints nothing more.
            viewport: Qt.rect(0, 0, width, pane.height)
            prefetchOnly: true
            // The slots in order of need: the next row, the previous row, the row rested on.
            prefetchRank: index
            message: Reader.prefetched[index] || ({})
            html: message.html || ""
        }
    }
}

import QtQuick
import QtQuick.Templates as T
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// A scrolling list of message rows over a MessageListModel, as a desktop list behaves: the mouse
// wheel moves by lines (no fling, no overshoot), a touchpad scrolls by its own pixels, and the
// keyboard moves the current row (Up, Down, Page Up, Page Down, Home, End), opens it (Return,
// Enter, Space) and asks for its context menu (Menu, Shift+F10). Touch can pull the list down to
// refresh when `pullToRefresh` is set.
ListView {
    id: list
    objectName: "messageList"
    // The folder of every row's actions; "" uses each message's own folder (search results).
    property string rowFolder: ""
    property bool pullToRefresh: false
    // Show the spinner after the last row (more pages follow).
    property bool showMoreMark: false
    // Instead of the spinner: why the last page did not come, with "Try again" (retryMore()).
    property string moreError: ""
    // True while a pull's refresh runs.
    property bool refreshing: false
    // The distance from the end at which the owner is asked for more rows.
    property real loadMoreDistance: 600

    // x, y in the list's coordinates.
    signal contextMenuRequested(string folder, int uid, real x, real y)
    signal pulled()
    signal nearEnd()
    signal retryMore()

    // Every row is rowHeight high, so the end of the list is known from the number of rows at
    // once, also while the view is still laying out rows that just arrived (its content height
    // is an estimate until then).
    readonly property real rowHeight: 76
    function checkNearEnd() {
        if (count === 0) return
        const end = (headerItem ? headerItem.height : 0) + count * rowHeight - height
        if (end - (contentY - originY) < loadMoreDistance) nearEnd()
    }

    clip: true
    focus: true
    activeFocusOnTab: true
    keyNavigationEnabled: false
    boundsBehavior: pullToRefresh ? Flickable.DragOverBounds : Flickable.StopAtBounds
    flickDeceleration: 4000
    maximumFlickVelocity: 6000
    reuseItems: true
    cacheBuffer: 400
    currentIndex: -1
    highlightFollowsCurrentItem: false
    Accessible.role: Accessible.List
    Accessible.name: "Messages"

    onContentYChanged: checkNearEnd()
    onCountChanged: {
        if (currentIndex >= count) currentIndex = count - 1
        checkNearEnd()
    }
    onHeightChanged: checkNearEnd()

    header: Item { width: list.width; height: list.refreshing ? 44 : 4
        ZiloCircularProgress {
            anchors.centerIn: parent
            visible: list.refreshing
            running: visible
            size: 22
            strokeWidth: 2
        }
    }
    footer: Item {
        id: footerItem
        width: list.width
        height: !list.showMoreMark ? 0 : list.moreError !== "" ? moreFailed.implicitHeight + 24 : 18 + 32
        visible: list.showMoreMark
        // The spinner turns only while it is scrolled into sight: a turning mark below the rows
        // would redraw the window many times a second for nothing.
        readonly property bool inSight: y + height > list.contentY && y < list.contentY + list.height
        ZiloCircularProgress {
            objectName: "loadMoreMark"
            anchors.centerIn: parent
            visible: list.moreError === ""
            running: visible && list.showMoreMark && list.visible && footerItem.inSight
            size: 18
            strokeWidth: 2
        }
        Column {
            id: moreFailed
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 340)
            visible: list.moreError !== ""
            spacing: 8
            ZiloText {
                objectName: "loadMoreError"
                width: parent.width
                text: list.moreError
                textStyle: Theme.type.bodyMedium
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            ZiloOutlinedButton {
                objectName: "loadMoreRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                iconName: "refresh"
                iconSize: 18
                text: "Try again"
                onClicked: list.retryMore()
            }
        }
    }

    delegate: MessageRow {
        id: rowItem
        required property int index
        required property var model
        readonly property string actionFolder: list.rowFolder !== "" ? list.rowFolder : model.folder

        uid: model.uid
        sender: model.sender
        senderAddress: model.senderAddress
        initials: model.initials
        subject: model.subject
        preview: model.preview
        dateText: model.dateText
        seen: model.seen
        flagged: model.flagged
        answered: model.answered
        hasAttachment: model.hasAttachment
        accessibleLabel: model.accessibleLabel
        folder: actionFolder
        objectName: "messageRow_" + uid
        width: list.width
        // A row kept for reuse is hidden: the view only moves it out of sight, and a screen
        // reader (and, with the software adaptation, the row's layer) would still show it among
        // the rows of another folder.
        ListView.onPooled: visible = false
        ListView.onReused: {
            visible = true
            // The software adaptation keeps the layer of a hidden row as it was last drawn, so a
            // reused row would show the message it held before until something else changed it:
            // its layer is made anew.
            if (layer.enabled) {
                layer.enabled = false
                layer.enabled = true
            }
        }
        selected: MessageListLogic.openFolder === actionFolder && MessageListLogic.openUid === uid
        current: list.activeFocus && list.currentIndex === index
        onOpen: {
            list.currentIndex = index
            MessageListLogic.openMessage(actionFolder, uid, seen)
        }
        onToggleStar: Providers.actions.toggleStar(actionFolder, uid)
        onContextMenuRequested: (x, y) => {
            list.currentIndex = index
            const p = rowItem.mapToItem(list, x, y)
            list.contextMenuRequested(actionFolder, uid, p.x, p.y)
        }
    }

    // Wheel steps move by lines, like other desktop lists; touchpads keep their pixels.
    ZiloWheelArea { flickable: list }

    // Rows that arrive at the top (new mail): a user at the top of the list sees them come in
    // there; a user reading further down is not moved, and this marker says they are there and
    // scrolls up to them when pressed. (The view itself keeps the rows in sight where they are.)
    property bool newAbove: false
    property bool wasAtTop: true
    property int firstInSight: -1
    onAtYBeginningChanged: if (atYBeginning) newAbove = false
    Connections {
        target: list.model
        ignoreUnknownSignals: true
        function onRowsAboutToBeInserted(parent, first, last) {
            list.wasAtTop = list.count === 0 || list.contentY - list.originY < list.rowHeight / 2
            list.firstInSight = list.indexAt(list.width / 2, list.contentY + list.rowHeight / 2)
        }
        function onRowsInserted(parent, first, last) {
            if (list.count === last - first + 1) return  // the first rows of an empty list
            if (list.wasAtTop) {
                if (first === 0) Qt.callLater(list.positionViewAtBeginning)
                return
            }
            // Only a folder's list gets new mail; results of a search are not new.
            if (first <= list.firstInSight && list.rowFolder !== "") list.newAbove = true
        }
        function onModelReset() { list.newAbove = false }
    }
    ZiloFilledButton {
        id: newMailMarker
        objectName: "newMailMarker"
        parent: list
        z: 2
        visible: list.newAbove
        text: "New mail"
        iconName: "arrow_upward"
        anchors.horizontalCenter: list.horizontalCenter
        anchors.top: list.top
        anchors.topMargin: 8
        onClicked: {
            list.newAbove = false
            list.positionViewAtBeginning()
            list.forceActiveFocus()
        }
    }

    function moveCurrent(to) {
        if (count === 0) return
        currentIndex = Math.max(0, Math.min(count - 1, to))
        positionViewAtIndex(currentIndex, ListView.Contain)
    }
    function rowsPerPage() { return Math.max(1, Math.floor(height / rowHeight) - 1) }
    function activateCurrent() {
        const item = itemAtIndex(currentIndex)
        if (item) item.open()
    }
    function menuForCurrent() {
        const item = itemAtIndex(currentIndex)
        if (item) item.contextMenuRequested(0, 0)
    }

    Keys.onPressed: (event) => {
        const start = currentIndex < 0 ? (event.key === Qt.Key_Up ? count : -1) : currentIndex
        switch (event.key) {
        case Qt.Key_Down: moveCurrent(start + 1); break
        case Qt.Key_Up: moveCurrent(start - 1); break
        case Qt.Key_PageDown: moveCurrent(Math.max(start, 0) + rowsPerPage()); break
        case Qt.Key_PageUp: moveCurrent(Math.max(start, 0) - rowsPerPage()); break
        case Qt.Key_Home: moveCurrent(0); break
        case Qt.Key_End: moveCurrent(count - 1); break
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Space: activateCurrent(); break
        case Qt.Key_Menu: menuForCurrent(); break
        case Qt.Key_F10:
            if (event.modifiers & Qt.ShiftModifier) { menuForCurrent(); break }
            return
        default: return
        }
        event.accepted = true
    }
    onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
    onModelChanged: {
        newAbove = false
        positionViewAtBeginning()
    }

    onDragEnded: if (pullToRefresh && !refreshing && contentY < originY - 72) pulled()

    T.ScrollBar.vertical: ZiloScrollBar {}
}

import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// The rows of one folder, in the first of these cases that applies: the skeleton while the first
// page loads, the error view (with "Try again") when loading failed and nothing is shown, the
// empty view, or the rows with a spinner after the last one while more pages follow. Rows shown
// from the local copy of the last session carry a thin progress bar until the service's page
// replaces them.
Item {
    id: body
    objectName: "folderBody"
    property var controller: null
    property string folderPath: ""
    readonly property int rowCount: controller ? controller.count : 0
    readonly property string state: !controller || controller.loadState === LoadState.Loading ? "loading"
        : controller.loadState === LoadState.Failed ? "error"
        : rowCount === 0 ? "empty" : "rows"

    signal contextMenuRequested(var list, string folder, int uid, real x, real y)

    ZiloListSkeleton {
        objectName: "folderSkeleton"
        anchors.fill: parent
        visible: body.state === "loading"
        rows: 8
    }
    ZiloErrorState {
        objectName: "folderError"
        anchors.fill: parent
        visible: body.state === "error"
        message: body.controller ? body.controller.error : ""
        onRetry: body.controller.startRefresh()
    }
    ZiloEmptyState {
        objectName: "folderEmpty"
        anchors.fill: parent
        visible: body.state === "empty"
        icon: "inbox"
        title: "Nothing here"
        message: body.folderPath === "INBOX" ? "New mail will appear here as it arrives." : "This folder is empty."
    }
    MessageList {
        id: rows
        anchors.fill: parent
        visible: body.state === "rows"
        rowFolder: body.folderPath
        pullToRefresh: true
        showMoreMark: body.controller ? body.controller.hasMore : false
        moreError: body.controller ? body.controller.moreError : ""
        onRetryMore: body.controller.startLoadMore()
        model: MessageListModel { id: rowModel; controller: body.controller }
        // A new folder starts at its top.
        Connections {
            target: body
            function onControllerChanged() { rows.positionViewAtBeginning(); rows.currentIndex = -1 }
        }
        onContextMenuRequested: (folder, uid, x, y) => body.contextMenuRequested(rows, folder, uid, x, y)
        // Only for the folder whose rows are shown (the model follows the controller at once).
        onNearEnd: if (body.controller && rowModel.controller === body.controller) body.controller.startLoadMore()
        onPulled: {
            refreshing = true
            body.controller.pullRefresh(() => { rows.refreshing = false })
        }
    }
    // The rows are the local copy of the last session and the service's page is on its way: a
    // thin bar over the top edge of the list, which moves no row.
    ZiloLinearProgress {
        objectName: "copyRefreshing"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        z: 1
        visible: body.state === "rows" && !!body.controller && body.controller.showingCopy && body.controller.loading
        indeterminate: true
        Accessible.name: "Refreshing messages"
    }
}

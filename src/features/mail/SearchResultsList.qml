import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// The results of the current search: the skeleton while it runs the first time, the error view
// (its "Try again" asks again, keeping the error on screen meanwhile), "No matches", or one row
// per result acting in the message's own folder. The rows are the store's: a change to a
// message anywhere shows in its result at once. No paging, no pull-to-refresh.
Item {
    id: results
    objectName: "searchResults"
    readonly property var value: MessageListLogic.results
    readonly property string state: !value || value.loading ? "loading"
        : value.hasError ? "error"
        : resultsModel.count === 0 ? "empty" : "rows"

    signal contextMenuRequested(var list, string folder, int uid, real x, real y)

    MessageListModel {
        id: resultsModel
        store: Providers.store
        results: results.value
    }

    ZiloListSkeleton {
        anchors.fill: parent
        visible: results.state === "loading"
        rows: 5
    }
    ZiloErrorState {
        objectName: "searchError"
        anchors.fill: parent
        visible: results.state === "error"
        message: results.value ? results.value.errorText : ""
        onRetry: MessageListLogic.retrySearch()
    }
    ZiloEmptyState {
        objectName: "searchEmpty"
        anchors.fill: parent
        visible: results.state === "empty"
        icon: "search_off"
        title: "No matches"
        message: "Nothing matched \"" + Providers.mailbox.searchText + "\". Try fewer words or search across all folders."
    }
    MessageList {
        id: rows
        anchors.fill: parent
        visible: results.state === "rows"
        rowFolder: ""
        model: resultsModel
        onContextMenuRequested: (folder, uid, x, y) => results.contextMenuRequested(rows, folder, uid, x, y)
    }
}

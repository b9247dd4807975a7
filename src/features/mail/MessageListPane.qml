import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// The list column of the mailbox: an optional search bar and title, the tab bar (All, Unread,
// Mentions, Attachments) with the range label and Refresh, and the body: the selected folder's
// rows, or the search results while a query is active. In the `compact` form the tabs are pills
// in a scrolling row and the list is refreshed by pulling.
Rectangle {
    id: pane
    objectName: "messageListPane"
    property bool showSearch: false
    property bool compact: false
    // The narrow layout's header (given by the shell) and the search bar (given by the shell once
    // the search has its own view).
    property Component mobileHeader: null
    property Component searchBar: null

    readonly property string folderPath: Providers.mailbox.selectedFolder
    // Read again after a reset of the account's data (the lists of the account before are gone).
    readonly property var controller: Providers.data.accountEpoch >= 0 ? Providers.data.messageList(folderPath) : null
    readonly property bool searching: MessageListLogic.searching
    // The context menu of a row, once it was asked for.
    property QtObject rowMenu: null

    color: Theme.zilo.surface
    Accessible.role: Accessible.Pane
    Accessible.name: "Message list"

    // The row menu for the message (folder, uid), at (x, y) of list; it shows the message's
    // read and star state as they are now.
    function showMenu(list, folder, uid, x, y) {
        // Made on first use: nothing of the menu is built before the first rows are shown.
        if (!rowMenu) {
            const component = Qt.createComponent(Qt.resolvedUrl("RowContextMenu.qml"))
            rowMenu = component.createObject(pane)
            if (!rowMenu) {
                console.warn("the row menu cannot be shown:", component.errorString())
                return
            }
        }
        rowMenu.folder = folder
        rowMenu.uid = uid
        rowMenu.seen = Providers.actions.isRead(folder, uid)
        rowMenu.flagged = Providers.actions.isStarred(folder, uid)
        const p = list.mapToItem(pane, x, y)
        rowMenu.popup(pane, p.x, p.y)
    }

    Column {
        id: top
        width: pane.width

        Loader {
            width: parent.width
            active: pane.compact && pane.mobileHeader !== null
            sourceComponent: pane.mobileHeader
        }
        Loader {
            width: parent.width
            active: pane.showSearch && pane.searchBar !== null
            sourceComponent: pane.searchBar
        }
        ZiloText {
            objectName: "paneTitle"
            visible: pane.showSearch && text !== ""
            x: 20
            width: parent.width - 40
            topPadding: 8
            text: MessageListLogic.title
            textStyle: Theme.type.titleLarge
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
        }

        // The tab bar, wide form: text tabs with an underline, the range label and Refresh.
        Item {
            objectName: "tabBar"
            visible: !pane.compact
            width: parent.width
            height: visible ? 48 : 0
            Row {
                id: wideTabs
                x: 8
                height: parent.height
                spacing: 0
                Repeater {
                    model: ["all", "unread", "mentions", "attachments"]
                    delegate: Loader {
                        id: tabLoader
                        required property string modelData
                        height: wideTabs.height
                        sourceComponent: modelData === "mentions" ? mentionsTab : plainTab
                        Component {
                            id: plainTab
                            ListTabButton {
                                tab: tabLoader.modelData
                                height: wideTabs.height
                            }
                        }
                        Component {
                            id: mentionsTab
                            ZiloComingSoon {
                                feature: "Mentions"
                                height: wideTabs.height
                                ListTabButton { tab: "mentions"; height: wideTabs.height }
                            }
                        }
                    }
                }
            }
            ZiloText {
                objectName: "rangeLabel"
                anchors.left: wideTabs.right
                anchors.leftMargin: 6
                anchors.right: refreshButton.left
                anchors.rightMargin: 2
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                text: pane.searching ? MessageListLogic.resultsLabel
                                     : MessageListLogic.rangeLabel(pane.controller ? pane.controller.count : 0,
                                                                   pane.controller ? pane.controller.total : 0)
                textStyle: Theme.type.labelSmall
                color: Theme.zilo.textMuted
                elide: Text.ElideRight
            }
            ZiloIconButton {
                id: refreshButton
                objectName: "refreshButton"
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                iconName: "refresh"
                toolTipText: "Refresh"
                onClicked: if (pane.controller) pane.controller.startRefresh()
            }
        }
        // Compact form: pills in a horizontally scrolling row.
        Flickable {
            objectName: "tabPills"
            visible: pane.compact
            width: parent.width
            height: visible ? 48 : 0
            contentWidth: pills.implicitWidth + 32
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Row {
                id: pills
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Repeater {
                    model: ["all", "unread", "mentions", "attachments"]
                    delegate: Loader {
                        id: pillLoader
                        required property string modelData
                        sourceComponent: modelData === "mentions" ? mentionsPill : plainPill
                        Component {
                            id: plainPill
                            ListTabButton { tab: pillLoader.modelData; pill: true }
                        }
                        Component {
                            id: mentionsPill
                            ZiloComingSoon { feature: "Mentions"; ListTabButton { tab: "mentions"; pill: true } }
                        }
                    }
                }
            }
        }
        ZiloDivider { visible: !pane.compact; width: parent.width }
    }

    // The body: the folder's rows or the search results.
    Item {
        id: body
        anchors.top: top.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Loader {
            id: folderBody
            anchors.fill: parent
            active: !pane.searching
            visible: active
            sourceComponent: FolderBody {
                controller: pane.controller
                folderPath: pane.folderPath
                onContextMenuRequested: (list, folder, uid, x, y) => pane.showMenu(list, folder, uid, x, y)
            }
        }
        Loader {
            anchors.fill: parent
            active: pane.searching
            visible: active
            sourceComponent: SearchResultsList {
                onContextMenuRequested: (list, folder, uid, x, y) => pane.showMenu(list, folder, uid, x, y)
            }
        }
    }
}

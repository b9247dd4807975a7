import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Compose
import ZiloMail.Mail

// The mailbox screen of "/mail", laid out for the window's width:
// - from 1280: the full folder sidebar; the top bar with the search and the account menu; the
//   list and reading panels side by side (the reading panel shows the draft of a new message,
//   a reply or a forward when there is one);
// - from 600: the folder rail with the settings tile, and one panel with the list (with its own
//   search) or the open message;
// - below 600: the list with the narrow header, the folders in a drawer and the bottom
//   navigation, or the open message alone.
// The shell's keys: C and Ctrl+N write a new message, / goes to the search, Esc closes the
// draft and then the open message, Ctrl+R reloads the list. Modifiers must match exactly, and
// keys a text field takes as text stay text.
FocusScope {
    id: shell
    objectName: "mailShell"
    // The arrangement for this width (the one rule for it, in the mailbox state), stated to the
    // mailbox so that a draft opens where this arrangement shows drafts.
    readonly property int arrangement: Providers.mailbox.layoutFor(width)
    readonly property string layout: arrangement === MailboxState.Three ? "three"
        : (arrangement === MailboxState.Two ? "two" : "single")
    Binding {
        target: Providers.mailbox
        property: "layout"
        value: shell.arrangement
    }
    readonly property bool messageOpen: MessageListLogic.openFolder !== ""
    readonly property bool draftShown: layout === "three" && Providers.mailbox.hasComposeDraft

    function compose() { Compose.composeNew() }

    // False until the shell's first frame (with the list's first rows) is on screen: what that
    // frame does not need (the reader while no message is open) is made after it.
    property bool settled: false
    // The reader, loaded by its address so that its types (the body, the toolbar, the menus, the
    // attachments) load with it and not with the shell: at once when a message is open, else on
    // the loader thread and over the next frames once the shell's first frame is on screen.
    component ReaderLoader: Loader {
        id: readerLoader
        property bool showBack: false
        active: shell.settled || shell.messageOpen
        asynchronous: !shell.messageOpen
        source: Qt.resolvedUrl("MessageReaderPane.qml")
        Binding {
            target: readerLoader.item
            property: "showBack"
            value: readerLoader.showBack
            when: readerLoader.item !== null
        }
    }
    Connections {
        target: shell.Window.window
        enabled: !shell.settled
        function onFrameSwapped() { shell.settled = true }
    }

    // Where the keyboard goes when the item that had it went away (the root view's focus rule):
    // the message list shown, else the shell, whose keys work from anywhere inside it.
    function restoreFocus() {
        const list = shown(shell, "messageList")
        if (list) list.forceActiveFocus(Qt.OtherFocusReason)
        else shell.forceActiveFocus(Qt.OtherFocusReason)
    }
    function shown(item, name) {
        if (!item.visible) return null
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = shown(item.children[i], name)
            if (found) return found
        }
        return null
    }

    Keys.onPressed: (event) => {
        const mods = event.modifiers & (Qt.ShiftModifier | Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)
        if (mods === Qt.NoModifier && event.key === Qt.Key_C) {
            shell.compose()
        } else if (mods === Qt.ControlModifier && event.key === Qt.Key_N) {
            shell.compose()
        } else if (mods === Qt.NoModifier && event.key === Qt.Key_Slash) {
            SearchLogic.requestFocus()
        } else if (mods === Qt.NoModifier && event.key === Qt.Key_Escape) {
            if (Providers.mailbox.hasComposeDraft) Compose.closeShellDraft()
            else Providers.mailbox.closeMessage()
        } else if (mods === Qt.NoModifier && event.key === Qt.Key_J && Reader.status !== LoadState.Idle) {
            Reader.openNext()
        } else if (mods === Qt.NoModifier && event.key === Qt.Key_K && Reader.status !== LoadState.Idle) {
            Reader.openPrevious()
        } else if (mods === Qt.ControlModifier && event.key === Qt.Key_R) {
            Providers.data.messageList(Providers.mailbox.selectedFolder).startRefresh()
        } else {
            return
        }
        event.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        color: shell.layout === "single" && !shell.messageOpen ? Theme.zilo.surface : Theme.zilo.background
    }

    // Each layout's views exist only while that layout is shown: hidden copies would keep their
    // own lists and search fields alive (everything they show lives in the provider cells, so
    // nothing is lost when the layout changes).

    // ---- three and two panes ----
    Loader {
        objectName: "paneLayouts"
        anchors.fill: parent
        active: shell.layout !== "single"
        sourceComponent: Item {
            FolderSidebar {
                id: sidebar
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                width: shell.layout === "three" ? 232 : 72
                rail: shell.layout === "two"
                settingsTile: railTile
                onCompose: shell.compose()
                Component { id: railTile; SettingsTile {} }
            }

            Item {
                id: main
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.left: sidebar.right
                anchors.right: parent.right
                anchors.leftMargin: shell.layout === "three" ? 4 : 0
                anchors.rightMargin: shell.layout === "three" ? 16 : 12
                anchors.bottomMargin: shell.layout === "three" ? 16 : 12
                anchors.topMargin: shell.layout === "three" ? 0 : 12

                Item {
                    id: topBar
                    objectName: "mailTopBar"
                    visible: shell.layout === "three"
                    width: parent.width
                    height: visible ? Math.max(account.implicitHeight, 44) + 20 : 0
                    Loader {
                        width: 400
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        active: topBar.visible
                        sourceComponent: MailSearchBar {}
                    }
                    AccountMenu {
                        id: account
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: Providers.auth.hasAccount
                        email: Providers.auth.accountEmail
                        displayName: Providers.auth.accountDisplayName
                    }
                }

                MailPanel {
                    id: listPanel
                    anchors.top: topBar.bottom
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    width: shell.layout === "three" ? 400 : parent.width
                    visible: shell.layout === "three" || !shell.messageOpen
                    MessageListPane {
                        anchors.fill: parent
                        showSearch: shell.layout === "two"
                        compact: false
                        searchBar: paneSearch
                    }
                }
                MailPanel {
                    anchors.top: topBar.bottom
                    anchors.bottom: parent.bottom
                    anchors.left: shell.layout === "three" ? listPanel.right : parent.left
                    anchors.leftMargin: shell.layout === "three" ? 10 : 0
                    anchors.right: parent.right
                    visible: shell.layout === "three" || shell.messageOpen
                    ReaderLoader {
                        anchors.fill: parent
                        visible: !shell.draftShown
                        showBack: shell.layout !== "three"
                    }
                    // The draft in the reading panel, there only while this layout shows it: the
                    // form goes away (storing what it holds) and comes back for the same record.
                    // Loaded by its address, so that the form's types load with its first draft.
                    Loader {
                        anchors.fill: parent
                        active: shell.draftShown
                        source: "qrc:/qt/qml/ZiloMail/Compose/ComposePane.qml"
                    }
                }
            }
        }
    }

    // ---- one pane ----
    Loader {
        objectName: "singleLayout"
        anchors.fill: parent
        active: shell.layout === "single"
        sourceComponent: Component {
            Item {
                id: single
                anchors.fill: parent

                ReaderLoader {
                    anchors.fill: parent
                    visible: shell.messageOpen
                    showBack: true
                }
                Item {
                    anchors.fill: parent
                    visible: !shell.messageOpen
                    MessageListPane {
                        anchors.top: parent.top
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: bottomNav.top
                        showSearch: true
                        compact: true
                        searchBar: paneSearch
                        mobileHeader: Component { MobileHeader { onOpenFolders: { shell.makeDrawer(); shell.drawer.open() } } }
                    }
                    BottomNav {
                        id: bottomNav
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        onCompose: shell.compose()
                    }
                }
            }
        }
    }
    // The folders drawer of the one-pane layout, made when that layout is first shown and kept
    // from then on (so that a drawer closing while the window grows keeps its content); the
    // wider layouts never build it.
    property QtObject drawer: null
    function makeDrawer() {
        if (drawer || layout !== "single") return
        const component = Qt.createComponent(Qt.resolvedUrl("FoldersDrawer.qml"))
        drawer = component.createObject(shell, { shell: shell })
        if (!drawer) console.warn("the folders drawer cannot be made:", component.errorString())
    }
    // The layout in use, for diagnostics (QT_LOGGING_RULES="zilo.shell.debug=true").
    // The category is usable once the shell is complete; layout changes before that are the
    // first sizing, reported on completion.
    LoggingCategory { id: shellLog; name: "zilo.shell"; defaultLogLevel: LoggingCategory.Warning }
    property bool completed: false
    onLayoutChanged: {
        if (completed) console.debug(shellLog, "layout", layout, width)
        // A drawer left open when the window grows out of the narrow layout closes.
        if (layout !== "single" && drawer && drawer.opened) drawer.close()
        makeDrawer()
    }

    Component {
        id: paneSearch
        Item {
            implicitHeight: 44 + 16
            MailSearchBar {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.topMargin: 12
                anchors.bottomMargin: 4
            }
        }
    }

    Component.onCompleted: {
        makeDrawer()
        completed = true
        console.debug(shellLog, "layout", layout, width)
        forceActiveFocus()
    }
}

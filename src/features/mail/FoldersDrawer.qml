import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design
import ZiloMail.Mail

// The folders drawer of the one-pane layout. The shell makes it by its address when that layout
// is first shown, so that the wider layouts never load its types.
B.Drawer {
    id: foldersDrawer
    objectName: "foldersDrawer"
    // The mail shell that made the drawer.
    property Item shell: null
    width: 248
    height: shell ? shell.height : 0
    edge: Qt.LeftEdge
    interactive: shell !== null && shell.layout === "single" && !shell.messageOpen
    onClosed: if (shell) shell.forceActiveFocus()
    background: Rectangle { color: Theme.zilo.background }
    FolderSidebar {
        objectName: "drawerSidebar"
        anchors.fill: parent
        inDrawer: true
        drawer: foldersDrawer
        onCompose: { foldersDrawer.close(); foldersDrawer.shell.compose() }
    }
}

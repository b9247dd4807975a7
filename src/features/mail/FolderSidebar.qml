import QtQuick
import QtQuick.Templates as T
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// The navigation column of the mailbox: Compose, the account's folders in their fixed order with
// counts, Starred (and Snoozed) after the inbox, and in the full form the labels section and the
// promotional card. Three forms: full, the icon-only `rail`, and `inDrawer`, where every choice
// also closes the drawer (the shell gives `drawer`).
Rectangle {
    id: sidebar
    objectName: "folderSidebar"
    property bool rail: false
    property bool inDrawer: false
    // The drawer that holds the sidebar in the narrow layout; closed after every choice.
    property var drawer: null
    // The slot under the rail (the shell's settings tile).
    property Component settingsTile: null
    signal compose()

    readonly property var tiles: rail ? FolderSidebarLogic.railTiles : FolderSidebarLogic.tiles
    readonly property int status: FolderSidebarLogic.status

    readonly property var sampleLabels: [
        { label: "Work", color: "#3B82F6" },
        { label: "Personal", color: "#F5C33B" },
        { label: "Clients", color: "#EF5350" },
        { label: "Design", color: "#26A69A" },
        { label: "Newsletters", color: "#2F6FEB" },
        { label: "Travel", color: "#8E5CD9" }
    ]

    function closeDrawer() {
        if (inDrawer && drawer) drawer.close()
    }
    function choose(tile) {
        if (tile.action === "folder") FolderSidebarLogic.openFolder(tile.path)
        else if (tile.action === "starred") FolderSidebarLogic.openStarred()
        else return
        closeDrawer()
    }

    color: Theme.zilo.background
    implicitWidth: rail ? 72 : 232
    Accessible.role: Accessible.Pane
    Accessible.name: "Folders"

    Column {
        id: head
        x: sidebar.rail ? 8 : 16
        y: 16
        width: sidebar.width - 2 * x
        spacing: 0

        ZiloWordmark {
            visible: !sidebar.rail
            showTagline: false
            size: 24
            width: Math.min(implicitWidth, parent.width)
        }
        Item { visible: !sidebar.rail; width: 1; height: 16 }
        ZiloFilledButton {
            id: composeButton
            objectName: "composeButton"
            visible: !sidebar.rail
            width: parent.width
            height: Math.max(40, implicitHeight)
            text: "Compose"
            iconName: "edit"
            background: Rectangle {
                radius: 12
                color: composeButton.fillColor
                border.width: composeButton.visualFocus ? 2 : 0
                border.color: Theme.zilo.text
            }
            onClicked: sidebar.compose()
        }
        ZiloAbstractButton {
            id: railCompose
            objectName: "railComposeButton"
            visible: sidebar.rail
            width: parent.width
            height: 44
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: "Compose"
            Accessible.onPressAction: railCompose.clicked()
            background: Rectangle {
                radius: 12
                color: railCompose.hovered ? Theme.zilo.accentHover : Theme.zilo.accent
                border.width: railCompose.visualFocus ? 2 : 0
                border.color: Theme.zilo.text
            }
            contentItem: Item {
                ZiloIcon { anchors.centerIn: parent; name: "edit"; size: 20; color: Theme.zilo.onAccent }
            }
            ZiloToolTip { text: "Compose"; shown: railCompose.hovered }
            onClicked: sidebar.compose()
        }
        Item { width: 1; height: 12 }
    }

    Flickable {
        id: scroller
        objectName: "folderList"
        anchors.top: head.bottom
        anchors.bottom: railFoot.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: sidebar.rail ? 8 : 16
        anchors.rightMargin: sidebar.rail ? 8 : 16
        contentHeight: listColumn.implicitHeight + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: ZiloScrollBar {}
        ZiloWheelArea { flickable: scroller }

        Column {
            id: listColumn
            width: scroller.width
            spacing: 2

            // The folder skeleton: while the list loads for the first time.
            Repeater {
                model: sidebar.status === LoadState.Loading ? 5 : 0
                delegate: Item {
                    required property int index
                    objectName: "folderSkeleton_" + index
                    width: listColumn.width
                    height: 14 + 16
                    Accessible.ignored: true
                    Rectangle {
                        x: 12
                        y: 8
                        width: Math.min(90 + 30 * (index % 3), parent.width - 24)
                        height: 14
                        radius: 6
                        color: Theme.zilo.surfaceMuted
                    }
                }
            }
            ZiloText {
                objectName: "foldersUnavailable"
                visible: sidebar.status === LoadState.Failed && !sidebar.rail
                width: listColumn.width
                leftPadding: 12
                text: "Folders unavailable"
                textStyle: Theme.type.bodySmall
                color: Theme.zilo.textMuted
                wrapMode: Text.Wrap
            }
            // The rail has no room for the line: a mark that says it.
            Item {
                objectName: "foldersUnavailableMark"
                visible: sidebar.status === LoadState.Failed && sidebar.rail
                width: listColumn.width
                height: 40
                Accessible.role: Accessible.StaticText
                Accessible.name: "Folders unavailable"
                HoverHandler { id: unavailableHover }
                ZiloIcon { anchors.centerIn: parent; name: "error"; size: 18; color: Theme.zilo.textMuted }
                ZiloToolTip { text: "Folders unavailable"; shown: unavailableHover.hovered }
            }
            Repeater {
                model: sidebar.status === LoadState.Ready ? sidebar.tiles : []
                delegate: Loader {
                    id: tileLoader
                    required property var modelData
                    width: listColumn.width
                    sourceComponent: modelData.comingSoon !== "" ? comingSoonTile : plainTile
                    Component {
                        id: plainTile
                        FolderTile {
                            objectName: "folderTile_" + (tileLoader.modelData.path || tileLoader.modelData.label)
                            width: listColumn.width
                            rail: sidebar.rail
                            label: tileLoader.modelData.label
                            iconName: tileLoader.modelData.icon
                            count: tileLoader.modelData.count
                            unreadMark: tileLoader.modelData.unreadMark
                            selected: tileLoader.modelData.selected
                            inert: tileLoader.modelData.action === ""
                            onClicked: sidebar.choose(tileLoader.modelData)
                        }
                    }
                    Component {
                        id: comingSoonTile
                        ZiloComingSoon {
                            width: listColumn.width
                            feature: tileLoader.modelData.comingSoon
                            FolderTile {
                                objectName: "folderTile_" + tileLoader.modelData.label
                                rail: sidebar.rail
                                label: tileLoader.modelData.label
                                iconName: tileLoader.modelData.icon
                                inert: true
                            }
                        }
                    }
                }
            }

            // Labels: only in the full and drawer forms.
            Item { visible: !sidebar.rail; width: 1; height: 16 }
            Item {
                objectName: "labelsHeader"
                visible: !sidebar.rail
                width: listColumn.width
                height: 32
                ZiloText {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: "LABELS"
                    textStyle: Theme.type.labelSmall
                    letterSpacing: 0.8
                    color: Theme.zilo.textMuted
                }
                ZiloComingSoon {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    feature: "Labels"
                    ZiloIconButton {
                        objectName: "addLabelIconButton"
                        iconName: "add"
                        iconSize: 18
                        toolTipText: "Add label"
                        focusPolicy: Qt.NoFocus
                    }
                }
            }
            Repeater {
                model: sidebar.rail ? [] : sidebar.sampleLabels
                delegate: ZiloComingSoon {
                    required property var modelData
                    width: listColumn.width
                    feature: "Labels"
                    FolderTile {
                        objectName: "labelTile_" + modelData.label
                        label: modelData.label
                        hasSwatch: true
                        swatch: modelData.color
                        inert: true
                    }
                }
            }
            ZiloComingSoon {
                visible: !sidebar.rail
                width: listColumn.width
                feature: "Labels"
                FolderTile {
                    objectName: "addLabelTile"
                    label: "Add label"
                    iconName: "add"
                    inert: true
                }
            }
            Item { visible: !sidebar.rail; width: 1; height: 16 }
            ZiloPromoCard {
                visible: !sidebar.rail
                width: listColumn.width
            }
        }
    }

    // The rail's foot: a divider, then the shell's settings tile.
    Column {
        id: railFoot
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        visible: sidebar.rail && sidebar.settingsTile !== null
        height: visible ? implicitHeight : 0
        Rectangle { width: parent.width; height: 1; color: Theme.zilo.border }
        Loader {
            width: parent.width
            sourceComponent: sidebar.settingsTile
        }
    }
}

import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// One message in a list: the unread dot, the sender's avatar, and three lines (sender and date,
// subject with the replied mark, preview with the star and the attachment mark). A click opens
// the message; a secondary click or a long press asks for the context menu; the star button
// stars or unstars without opening. The row is announced as one list item with its state.
Item {
    id: row
    // The row's data (the model's roles).
    property int uid: 0
    property string sender: ""
    property string senderAddress: ""
    property string initials: "?"
    property string subject: ""
    property string preview: ""
    property string dateText: ""
    property bool seen: true
    property bool flagged: false
    property bool answered: false
    property bool hasAttachment: false
    property string accessibleLabel: ""
    // The folder in which the row's actions run.
    property string folder: ""
    property bool selected: false
    // The keyboard's current row of its list.
    property bool current: false

    signal open()
    signal toggleStar()
    // x, y in the row's coordinates.
    signal contextMenuRequested(real x, real y)

    // The pointer is over the row (shows the star button of an unstarred row).
    readonly property bool hovered: hover.hovered

    implicitHeight: 76
    // With the software adaptation a row is drawn once into an image and then moved as one piece
    // while the list scrolls, instead of its texts, avatar and marks one by one in every frame.
    // The GPU path keeps the row as it is.
    layer.enabled: GraphicsInfo.api === GraphicsInfo.Software
    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleLabel
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: row.open()

    HoverHandler { id: hover }
    // The pointer resting on the row for a moment: its message is fetched and laid out ahead.
    Timer {
        interval: 300
        running: row.hovered && row.uid > 0 && row.folder !== ""
        onTriggered: Reader.prefetchRow(row.folder, row.uid)
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: row.open()
        onLongPressed: row.contextMenuRequested(0, 0)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint) => row.contextMenuRequested(eventPoint.position.x, eventPoint.position.y)
    }

    Rectangle {
        anchors.fill: parent
        color: row.selected ? Theme.zilo.selection : (row.hovered ? Theme.zilo.surfaceMuted : "transparent")
        Behavior on color { ColorAnimation { duration: 200 } }
        Rectangle {
            objectName: "currentRowRing"
            anchors.fill: parent
            anchors.margins: 1
            visible: row.current
            color: "transparent"
            radius: 4
            border.width: 1.5
            border.color: Theme.zilo.accent
        }
    }

    Item {
        anchors.fill: parent
        Item {
            id: dotSlot
            x: 0
            y: 10
            width: 20
            height: 36
            Rectangle {
                objectName: "unreadDot"
                visible: !row.seen
                anchors.centerIn: parent
                width: 7
                height: 7
                radius: 3.5
                color: Theme.zilo.unread
            }
        }
        ZiloAvatar {
            id: avatar
            x: dotSlot.width
            y: 10
            size: 36
            initials: row.initials
            address: row.senderAddress
        }
        Column {
            id: lines
            x: avatar.x + avatar.width + 12
            y: 10
            width: parent.width - x - 16
            spacing: 1

            Item {
                width: lines.width
                height: senderText.height
                ZiloText {
                    id: senderText
                    anchors.left: parent.left
                    anchors.right: dateText.left
                    anchors.rightMargin: 8
                    text: row.sender
                    textStyle: Theme.type.titleSmall
                    weight: row.seen ? 600 : 700
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignBottom
                    Accessible.ignored: true
                }
                ZiloText {
                    id: dateText
                    objectName: "rowDate"
                    anchors.right: parent.right
                    anchors.baseline: senderText.baseline
                    text: row.dateText
                    textStyle: Theme.type.labelSmall
                    weight: row.seen ? 400 : 600
                    color: row.seen ? Theme.zilo.textMuted : Theme.zilo.text
                    Accessible.ignored: true
                }
            }
            Row {
                width: lines.width
                spacing: 4
                ZiloIcon {
                    objectName: "answeredMark"
                    visible: row.answered
                    anchors.verticalCenter: parent.verticalCenter
                    name: "reply"
                    size: 13
                    color: Theme.zilo.textFaint
                }
                ZiloText {
                    width: lines.width - (row.answered ? 17 : 0)
                    text: row.subject
                    textStyle: Theme.type.bodyMedium
                    weight: row.seen ? 400 : 600
                    elide: Text.ElideRight
                    Accessible.ignored: true
                }
            }
            Item {
                width: lines.width
                height: 18
                ZiloText {
                    anchors.left: parent.left
                    anchors.right: marks.left
                    anchors.rightMargin: marks.width > 0 ? 6 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.preview
                    textStyle: Theme.type.bodySmall
                    color: Theme.zilo.textMuted
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Accessible.ignored: true
                }
                Row {
                    id: marks
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    ZiloAbstractButton {
                        id: star
                        objectName: "starButton"
                        visible: row.flagged || row.hovered
                        width: 18
                        height: 18
                        hoverEnabled: true
                        focusPolicy: Qt.NoFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: row.flagged ? "Remove star" : "Star"
                        Accessible.onPressAction: row.toggleStar()
                        contentItem: ZiloIconPainter {
                            path: ZiloIconPaths.paths["star"]
                            filled: row.flagged
                            color: row.flagged ? Theme.zilo.star : Theme.zilo.textMuted
                            implicitWidth: 16
                            implicitHeight: 16
                        }
                        background: Item {}
                        onClicked: row.toggleStar()
                        ZiloToolTip { text: row.flagged ? "Remove star" : "Star"; shown: star.hovered }
                    }
                    Item {
                        id: clip
                        objectName: "attachmentMark"
                        visible: row.hasAttachment
                        width: 16
                        height: 16
                        HoverHandler { id: clipHover }
                        ZiloIcon { anchors.fill: parent; name: "attach"; size: 16; color: Theme.zilo.textMuted }
                        ZiloToolTip { text: "Has attachment"; shown: clipHover.hovered }
                    }
                }
            }
        }
    }
}

import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// The reply buttons. Compact: a wide "Reply", then Reply all and Forward as icons. Wide: Reply,
// Reply all and Forward with labels in a wrapping row, and from 640 wide the sign-off text.
Item {
    id: root
    property bool compact: false
    implicitHeight: compact ? compactRow.implicitHeight : Math.max(flow.implicitHeight, signOff.visible ? signOff.implicitHeight : 0)
    height: implicitHeight

    component Stadium: ZiloOutlinedButton {
        id: stadium
        background: Rectangle {
            implicitWidth: stadium.isIcon ? 40 : 64
            implicitHeight: 40
            radius: height / 2
            color: stadium.hovered ? Theme.zilo.surfaceMuted : "transparent"
            border.width: stadium.visualFocus ? 1.5 : 1
            border.color: stadium.visualFocus ? Theme.zilo.accent : Theme.zilo.borderStrong
        }
    }

    Row {
        id: compactRow
        visible: root.compact
        width: parent.width
        spacing: 8
        Stadium {
            objectName: "replyButton"
            width: compactRow.width - 2 * (replyAllIcon.width + 8)
            text: "Reply"
            iconName: "reply"
            onClicked: Reader.reply(false)
        }
        Stadium {
            id: replyAllIcon
            objectName: "replyAllButton"
            kind: "icon"
            iconName: "reply_all"
            toolTipText: "Reply all"
            onClicked: Reader.reply(true)
        }
        Stadium {
            objectName: "forwardButton"
            kind: "icon"
            iconName: "forward"
            toolTipText: "Forward"
            onClicked: Reader.forward()
        }
    }

    // A wrapping row: 12 pixels between buttons, 8 between rows (a Flow has one spacing for both).
    Item {
        id: flow
        visible: !root.compact
        width: signOff.visible ? parent.width - signOff.width - 12 : parent.width
        implicitHeight: spots.height
        readonly property var spots: {
            const out = []
            let x = 0, y = 0, rowHeight = 0
            for (const button of [replyWide, replyAllWide, forwardWide]) {
                if (x > 0 && x + button.implicitWidth > width) {
                    x = 0
                    y += rowHeight + 8
                    rowHeight = 0
                }
                out.push(Qt.point(x, y))
                x += button.implicitWidth + 12
                rowHeight = Math.max(rowHeight, button.implicitHeight)
            }
            return { points: out, height: y + rowHeight }
        }
        Stadium {
            id: replyWide
            objectName: "replyButton"
            x: flow.spots.points[0].x
            y: flow.spots.points[0].y
            text: "Reply"
            iconName: "reply"
            onClicked: Reader.reply(false)
        }
        Stadium {
            id: replyAllWide
            objectName: "replyAllButton"
            x: flow.spots.points[1].x
            y: flow.spots.points[1].y
            text: "Reply all"
            iconName: "reply_all"
            onClicked: Reader.reply(true)
        }
        Stadium {
            id: forwardWide
            objectName: "forwardButton"
            x: flow.spots.points[2].x
            y: flow.spots.points[2].y
            text: "Forward"
            iconName: "forward"
            onClicked: Reader.forward()
        }
    }
    Text {
        id: signOff
        anchors.right: parent.right
        anchors.verticalCenter: flow.verticalCenter
        visible: !root.compact && root.width >= 640
        text: "Ideas travel further.\nZILO Mail"
        horizontalAlignment: Text.AlignRight
        font: Qt.font({ family: Theme.type.bodySmall.font.family, pixelSize: Theme.type.bodySmall.size, italic: true })
        color: Theme.zilo.textFaint
        Accessible.ignored: true
    }
}

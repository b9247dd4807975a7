import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// Remote images were withheld: the count, "Show images" (this opening only) and "Always from"
// the sender (trusts the address in the settings). From 640 wide text and controls share one
// row; narrower, the controls wrap under the text, aligned right.
Rectangle {
    id: root
    objectName: "blockedImagesBanner"
    property int count: 0
    property string address: ""
    readonly property bool oneRow: width >= 640

    implicitHeight: (oneRow ? Math.max(textRow.implicitHeight, controls.implicitHeight)
                            : textRow.implicitHeight + 4 + controls.implicitHeight) + 16
    radius: 10
    color: Theme.zilo.surfaceMuted
    border.width: 1
    border.color: Theme.zilo.border
    Accessible.role: Accessible.Grouping
    Accessible.name: bannerText.text

    Row {
        id: textRow
        x: 12
        y: root.oneRow ? (root.height - height) / 2 : 8
        width: root.oneRow ? root.width - 24 - controls.width - 8 : root.width - 24
        spacing: 10
        ZiloIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "visibility_off"
            size: 18
        }
        ZiloText {
            id: bannerText
            objectName: "blockedImagesText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 28
            text: root.count === 1 ? "1 remote image was blocked to protect your privacy"
                                   : root.count + " remote images were blocked to protect your privacy"
            textStyle: Theme.type.bodySmall
            color: Theme.zilo.textMuted
            wrapMode: Text.Wrap
            lineHeightMode: Text.ProportionalHeight
            lineHeight: 1.0
        }
    }
    Flow {
        id: controls
        x: root.oneRow ? root.width - 12 - width : Math.max(12, root.width - 12 - width)
        y: root.oneRow ? (root.height - height) / 2 : textRow.y + textRow.height + 4
        readonly property real naturalWidth: showButton.implicitWidth + (trustButton.visible ? trustButton.implicitWidth + 4 : 0)
        width: Math.min(naturalWidth, root.width - 24)
        layoutDirection: Qt.RightToLeft
        spacing: 4
        ZiloTextButton {
            id: trustButton
            objectName: "alwaysShowImages"
            visible: root.address !== ""
            width: Math.min(implicitWidth, root.width - 24)
            text: "Always from " + root.address
            onClicked: Reader.trustSender()
        }
        ZiloTextButton {
            id: showButton
            objectName: "showImages"
            text: "Show images"
            onClicked: Reader.showImages()
        }
    }
}

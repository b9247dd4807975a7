import QtQuick
import ZiloMail

// The application-wide notice area: the current notice of Providers.notices, floating at the
// bottom of the window above every page, so that it outlives the view that raised it.
Item {
    id: area
    objectName: "noticeArea"
    readonly property var notices: Providers.notices
    height: bar.height + 10

    ZiloSnackBar {
        id: bar
        objectName: "noticeBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        width: Math.min(implicitWidth, area.width - 30)
        message: area.notices.text
        actionText: area.notices.actionText
        visible: opacity > 0
        opacity: area.notices.visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        onActionTriggered: area.notices.triggerAction()
    }
}

import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Design
import ZiloMail.State
import ZiloMail

// The bar of the notice area: the current notice of Providers.notices, faded in while shown and
// out once hidden.
ZiloSnackBar {
    id: bar
    objectName: "noticeBar"
    readonly property var notices: Providers.notices
    message: notices.text
    actionText: notices.actionText
    visible: opacity > 0
    // Made transparent and faded in, like every later notice.
    opacity: 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    Component.onCompleted: opacity = Qt.binding(() => bar.notices.visible ? 1 : 0)
    onActionTriggered: notices.triggerAction()
}

import QtQuick
import ZiloMail.State
import ZiloMail.State
import ZiloMail

// The application-wide notice area: the current notice of Providers.notices, floating at the
// bottom of the window above every page, so that it outlives the view that raised it. The bar
// (NoticeBar) is loaded when the first notice comes and kept from then on, so that start-up
// neither loads nor draws it.
Item {
    id: area
    objectName: "noticeArea"
    readonly property var notices: Providers.notices
    // A notice has been shown: the bar exists from then on.
    property bool noticeSeen: notices.visible
    height: (bar.item ? bar.item.height : 0) + 10

    Connections {
        target: area.notices
        function onChanged() { if (area.notices.visible) area.noticeSeen = true }
    }

    Loader {
        id: bar
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        width: item ? Math.min(item.implicitWidth, area.width - 30) : 0
        source: area.noticeSeen ? Qt.resolvedUrl("NoticeBar.qml") : ""
    }
}

import QtQuick
import ZiloMail.Design
import ZiloMail.Design
import ZiloMail

// The page of a location that matches no route: only the centred text
// "Page not found: " + the location (the router gives the text).
Rectangle {
    id: page
    objectName: "notFoundPage"
    property string text: ""
    color: Theme.zilo.background

    ZiloText {
        objectName: "notFoundText"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, page.width - 48)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: page.text
        textStyle: Theme.type.bodyMedium
    }
}

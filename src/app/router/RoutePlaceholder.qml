import QtQuick
import ZiloMail.Design
import ZiloMail.Design
import ZiloMail

// Stands for a screen that is not built yet: names its route in the middle of the page.
Rectangle {
    id: placeholder
    property string route: ""
    color: Theme.zilo.background

    ZiloText {
        objectName: "placeholderRoute"
        anchors.centerIn: parent
        text: placeholder.route
        textStyle: Theme.type.titleMedium
        color: Theme.zilo.textMuted
    }
}

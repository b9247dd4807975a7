import QtQuick
import ZiloMail.Design

// A hairline divider in `border`: 1 thick, taking 1 of space. Horizontal unless `vertical`.
Rectangle {
    property bool vertical: false
    implicitWidth: vertical ? 1 : 0
    implicitHeight: vertical ? 0 : 1
    color: Theme.zilo.border
    Accessible.ignored: true
}

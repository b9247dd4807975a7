import QtQuick
import QtQuick.Templates as T
import ZiloMail.Design

// Linear progress in `accent`, 2 high, over a faint track. Indeterminate: a sliding segment.
T.ProgressBar {
    id: control
    implicitWidth: 200
    implicitHeight: 2
    padding: 0
    Accessible.role: Accessible.ProgressBar

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 2
        color: Theme.withOpacity(Theme.zilo.accent, 0.18)
    }
    contentItem: Item {
        implicitHeight: 2
        clip: true
        Rectangle {
            visible: !control.indeterminate
            width: control.visualPosition * parent.width
            height: parent.height
            color: Theme.zilo.accent
        }
        Rectangle {
            id: segment
            visible: control.indeterminate
            width: parent.width * 0.35
            height: parent.height
            color: Theme.zilo.accent
            XAnimator on x {
                from: -segment.width
                to: control.width
                duration: 1200
                loops: Animation.Infinite
                running: control.indeterminate && control.visible
            }
        }
    }
}

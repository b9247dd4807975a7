import QtQuick
import ZiloMail.Design

// Marks a control whose feature is not available yet: the control is shown unchanged (built by
// the caller without an action, so it is inert), with a tooltip "<feature> — coming soon" and
// the accessibility hint "Coming soon".
Item {
    id: root
    property string feature: ""
    default property Item child
    readonly property string toolTipText: feature + " \u2014 coming soon"

    implicitWidth: child ? child.implicitWidth : 0
    implicitHeight: child ? child.implicitHeight : 0
    Accessible.role: Accessible.Grouping
    Accessible.name: feature
    Accessible.description: "Coming soon"

    onChildChanged: {
        if (!child) return
        child.parent = root
        child.anchors.fill = root
    }

    HoverHandler { id: hover }
    ZiloToolTip {
        objectName: "comingSoonToolTip"
        text: root.toolTipText
        shown: hover.hovered
    }
}

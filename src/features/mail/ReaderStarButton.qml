import QtQuick
import ZiloMail.Design
import ZiloMail.Mail

// The star of the open message: filled in the star colour with "Remove star" while flagged,
// outlined with "Star" otherwise; pressing it stars or unstars the message.
ZiloIconButton {
    id: control
    iconName: Reader.flagged ? "" : "star"
    toolTipText: Reader.flagged ? "Remove star" : "Star"
    onClicked: Reader.toggleStar()
    Accessible.checkable: true
    Accessible.checked: Reader.flagged

    // The design system's icon button draws outlines only: the filled star is drawn over it.
    ZiloIcon {
        anchors.centerIn: parent
        visible: Reader.flagged
        name: "star"
        size: control.iconSize
        filled: true
        color: Theme.zilo.star
    }
}

import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design

// The floating notice: a box in `text` with corners of 9 and the message in bodyMedium in
// `background`, with an optional action. The notice area places and times it.
B.Control {
    id: control
    property string message: ""
    property string actionText: ""
    signal actionTriggered()

    padding: 14
    leftPadding: 16
    rightPadding: actionText !== "" ? 8 : 16
    implicitWidth: Math.min(560, implicitContentWidth + leftPadding + rightPadding)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    contentItem: Row {
        spacing: 12
        ZiloText {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 560 - control.leftPadding - control.rightPadding
                            - (action.visible ? action.width + 12 : 0))
            text: control.message
            textStyle: Theme.type.bodyMedium
            color: Theme.zilo.background
            wrapMode: Text.Wrap
        }
        B.Button {
            id: action
            visible: control.actionText !== ""
            anchors.verticalCenter: parent.verticalCenter
            hoverEnabled: true
            padding: 8
            Accessible.name: control.actionText
            Accessible.onPressAction: clicked()
            onClicked: control.actionTriggered()
            contentItem: ZiloText {
                text: control.actionText
                textStyle: Theme.type.labelLarge
                // The accent of the other theme reads well on the inverse fill.
                color: Theme.dark ? "#FF0F77FF" : "#FF4D9BFF"
            }
            background: Rectangle {
                radius: 9
                color: action.hovered ? Theme.withOpacity(Theme.zilo.background, 0.12) : "transparent"
            }
        }
    }
    background: Rectangle {
        radius: 9
        color: Theme.zilo.text
    }
}

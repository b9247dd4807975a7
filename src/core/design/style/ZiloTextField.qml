import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design

// Text field: filled with `surface`, a 1-pixel `border` outline with corners of 9, a 1.5-pixel
// `accent` ring while focused and a `danger` outline when `error` is set. With a `label`, the
// label sits in the field while it is empty and unfocused and floats onto the outline otherwise.
B.TextField {
    id: control
    property string label: ""
    property bool error: false
    readonly property bool labelFloats: label !== "" && (activeFocus || text.length > 0 || placeholderText !== "")

    // Basic adds 4 at the sides; content padding is 12 all round.
    padding: 12
    leftPadding: 12
    rightPadding: 12
    topPadding: 12
    bottomPadding: 12
    hoverEnabled: true
    font: Theme.type.bodyMedium.font
    color: enabled ? Theme.zilo.text : Theme.withOpacity(Theme.zilo.text, 0.38)
    placeholderTextColor: Theme.zilo.textFaint
    selectionColor: Theme.withOpacity(Theme.zilo.accent, 0.3)
    selectedTextColor: Theme.zilo.text
    verticalAlignment: TextInput.AlignVCenter
    Accessible.name: label !== "" ? label : placeholderText

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 44
        radius: 9
        color: Theme.zilo.surface
        border.width: control.activeFocus && !control.error ? 1.5 : 1
        border.color: control.error ? Theme.zilo.danger
                    : control.activeFocus ? Theme.zilo.accent : Theme.zilo.border

        // The label: inside the field while it is empty, on the outline once it floats.
        Rectangle {
            visible: control.label !== ""
            x: 12 - (control.labelFloats ? 4 : 0)
            y: control.labelFloats ? -height / 2 : (parent.height - height) / 2
            width: labelText.implicitWidth + (control.labelFloats ? 8 : 0)
            height: labelText.implicitHeight
            color: control.labelFloats ? Theme.zilo.surface : "transparent"
            ZiloText {
                id: labelText
                anchors.centerIn: parent
                text: control.label
                textStyle: control.labelFloats ? Theme.type.labelSmall : Theme.type.bodyMedium
                color: control.error ? Theme.zilo.danger
                     : control.activeFocus ? Theme.zilo.accent : Theme.zilo.textFaint
            }
            opacity: control.labelFloats || control.text.length === 0 ? 1 : 0
        }
    }
}

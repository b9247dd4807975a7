import QtQuick
import ZiloMail.Design

// A tooltip, shown after the pointer has rested 500 ms while `shown` holds. Place it inside the
// control, where it covers the control:
//     ZiloToolTip { text: "…"; shown: parent.hovered }
// The popup (ZiloToolTipPopup) is made the first time the tooltip is to be shown and kept from
// then on: a list of rows, a column of folder tiles or a toolbar of buttons then builds no popup,
// text and box per control before the user points at one.
Loader {
    id: tip
    property string text: ""
    property bool shown: false
    // The popup once made (for tests and for whoever needs its state).
    readonly property var popup: item

    anchors.fill: parent
    active: false
    onShownChanged: if (shown) active = true
    // By its address: controls that never show their tip do not load the popup's types.
    source: active ? Qt.resolvedUrl("ZiloToolTipPopup.qml") : ""
    onLoaded: {
        item.text = Qt.binding(() => tip.text)
        item.visible = Qt.binding(() => tip.shown)
    }
}

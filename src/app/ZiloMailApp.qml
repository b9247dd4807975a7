import QtQuick

// The root view. For now a placeholder until the router and its screens arrive.
Rectangle {
    id: root
    objectName: "ziloMailApp"
    color: "#FFF7F8FA"
    implicitWidth: 1280
    implicitHeight: 720

    Text {
        anchors.centerIn: parent
        text: "ZILO Mail"
        font.family: "Noto Sans"
        font.pixelSize: 28
        color: "#FF1A1D23"
    }
}

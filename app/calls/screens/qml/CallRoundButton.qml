import QtQuick
import Varnok

// One control of the one-to-one call screen: a 60-pixel disc, its icon, and the label below.
Item {
    id: button
    required property var control
    property real disc: 60
    property real iconSize: 28
    signal pressed(string key)

    objectName: control.key
    width: Math.max(disc, label.implicitWidth)
    height: disc + 8 + label.implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: control.label
    Accessible.description: control.hint
    Accessible.onPressAction: button.pressed(button.control.key)

    Rectangle {
        id: circle
        anchors.horizontalCenter: parent.horizontalCenter
        width: button.disc
        height: button.disc
        radius: button.disc / 2
        color: button.control.style === "highlight" ? "white"
             : button.control.style === "red" ? Tokens.danger
             : button.control.style === "teal" ? Tokens.callTeal
             : Qt.rgba(1, 1, 1, 0.2)
        Icon {
            anchors.centerIn: parent
            name: button.control.icon
            size: button.iconSize
            color: button.control.style === "highlight" ? Tokens.callBackground : "white"
        }
    }
    Text {
        id: label
        anchors.top: circle.bottom
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        text: button.control.label
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 13
    }
    MouseArea {
        anchors.fill: parent
        onClicked: button.pressed(button.control.key)
    }
}

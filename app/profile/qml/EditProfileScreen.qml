import QtQuick
import QtQuick.Controls

// Placeholder page of the own-profile editor, with a way back.
Rectangle {
    id: screen
    objectName: "edit-profile-screen"
    signal back()
    color: "#101014"

    Button {
        objectName: "edit-profile-back"
        text: "\u2190"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 12
        width: 44
        height: 44
        onClicked: screen.back()
    }
}

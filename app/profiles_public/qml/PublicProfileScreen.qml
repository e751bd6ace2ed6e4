import QtQuick
import QtQuick.Controls
import Varnok

// The public profile's stand-in: its handle and a way back.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    Column {
        anchors.centerIn: parent
        spacing: 16

        Text {
            objectName: "public-profile-handle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: screen.model.title
            color: Tokens.ink
        }

        Button {
            objectName: "public-profile-back"
            anchors.horizontalCenter: parent.horizontalCenter
            text: screen.model.backLabel
            onClicked: screen.back()
        }
    }
}

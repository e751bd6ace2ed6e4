import QtQuick
import Varnok

// A person's picture: their photo when the model has one, else the initials on the pastel fill.
Rectangle {
    id: avatar
    property real size: 52
    property string initials
    property color fill
    property string photo
    width: size
    height: size
    radius: size * 0.3
    color: fill
    clip: true

    Text {
        anchors.centerIn: parent
        visible: avatar.photo.length === 0
        text: avatar.initials
        textFormat: Text.PlainText
        color: Tokens.onPastel
        font.family: "Outfit"
        font.weight: Font.Bold
        font.pixelSize: avatar.size * 0.36
    }

    Image {
        objectName: "avatar-photo"
        anchors.fill: parent
        visible: avatar.photo.length > 0
        source: avatar.photo
        // Decoded at the drawn size; the window's pixel ratio is applied by the image itself.
        sourceSize.width: avatar.size
        sourceSize.height: avatar.size
        fillMode: Image.PreserveAspectCrop
        smooth: true
    }
}

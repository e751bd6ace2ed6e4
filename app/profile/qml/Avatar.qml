import QtQuick

// A person's avatar: the photo when there is one, else initials on a fill.
Rectangle {
    id: avatar
    property string photo: ""
    property string initials: ""
    property color fill: "#5B6CFF"
    property real size: 52

    width: size
    height: size
    radius: size / 2
    color: fill
    clip: true

    Text {
        anchors.centerIn: parent
        visible: avatar.photo.length === 0
        text: avatar.initials
        textFormat: Text.PlainText
        color: "white"
        font.bold: true
        font.pixelSize: avatar.size * 0.38
    }

    Image {
        anchors.fill: parent
        visible: avatar.photo.length > 0
        source: avatar.photo
        fillMode: Image.PreserveAspectCrop
    }
}

import QtQuick

// A person's picture: the initials on the pastel fill of their account.
Rectangle {
    id: avatar
    property real size: 52
    property string initials
    property color fill
    width: size
    height: size
    radius: size * 0.3
    color: fill
    clip: true

    Text {
        anchors.centerIn: parent
        text: avatar.initials
        textFormat: Text.PlainText
        color: "#22113D"
        font.family: "Outfit"
        font.weight: Font.Bold
        font.pixelSize: avatar.size * 0.36
    }
}

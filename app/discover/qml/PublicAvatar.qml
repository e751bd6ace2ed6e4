import QtQuick
import Varnok

// A public profile's round picture, or its initials on the surface colour until it loads.
Rectangle {
    id: avatar
    property string initials
    property url photo
    property real size: 40
    width: size
    height: size
    radius: size / 2
    color: Tokens.groupFill
    clip: true
    Accessible.ignored: true

    Text {
        anchors.centerIn: parent
        visible: picture.status !== Image.Ready
        text: avatar.initials
        textFormat: Text.PlainText
        color: Tokens.groupFigure
        font.pixelSize: avatar.size * 0.4
        font.weight: Font.DemiBold
    }
    Image {
        id: picture
        anchors.fill: parent
        source: avatar.photo
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: false
        visible: status === Image.Ready
    }
}

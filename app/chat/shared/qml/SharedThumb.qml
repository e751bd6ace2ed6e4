import QtQuick
import Varnok

// One shared picture's square over its SharedThumb: a tint while loading, a broken picture
// when the bytes are gone, the picture once decoded; a video note is a dark square with a play.
Rectangle {
    id: square
    required property QtObject thumb
    radius: 8
    clip: true
    color: square.thumb && square.thumb.state === "videoNote" ? "#22113D" : Tokens.surface

    Image {
        anchors.fill: parent
        visible: square.thumb !== null && square.thumb.state === "shown"
        source: square.thumb ? square.thumb.source : ""
        fillMode: square.thumb && square.thumb.fit ? Image.PreserveAspectFit
                                                     : Image.PreserveAspectCrop
        asynchronous: false
        cache: false
        smooth: true
    }
    Icon {
        anchors.centerIn: parent
        visible: square.thumb !== null && square.thumb.state === "videoNote"
        name: "play-circle"
        size: 36
        color: "white"
    }
    Icon {
        anchors.centerIn: parent
        visible: square.thumb !== null && square.thumb.state === "failed"
        name: "broken-image"
        size: Math.min(28, square.width / 2)
        color: Tokens.muted
    }
}

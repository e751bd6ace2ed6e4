import QtQuick
import Varnok

// The letter mark at the start of the reels header; decoration only.
Rectangle {
    id: mark
    property real size: 28
    width: size
    height: size
    radius: size * 0.27
    color: Tokens.accentFill
    Accessible.ignored: true

    Text {
        anchors.centerIn: parent
        text: "V"
        textFormat: Text.PlainText
        color: Tokens.mediaBackdrop
        font.family: "Outfit"
        font.pixelSize: mark.size * 0.6
        font.weight: 800
        lineHeight: 1
    }
}

import QtQuick
import Varnok

// The letter mark at the start of the reels bar; hidden from accessibility.
Rectangle {
    id: mark
    property real size: 28
    width: size
    height: size
    radius: size * 0.27
    color: Tokens.accent
    Accessible.ignored: true
    Text {
        anchors.centerIn: parent
        text: "V"
        color: Tokens.ink
        font.pixelSize: mark.size * 0.6
        font.weight: Font.ExtraBold
        lineHeight: 1
    }
}

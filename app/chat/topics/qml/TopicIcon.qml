import QtQuick
import Varnok

// A topic's square: its icon, or the muted "#" the model gives for a topic without one.
Rectangle {
    id: icon
    property real size: 44
    property string text
    property bool placeholder: false
    width: size
    height: size
    radius: size * 0.3
    color: Tokens.page
    border.color: Tokens.line

    Text {
        anchors.centerIn: parent
        text: icon.text
        textFormat: Text.PlainText
        font.pixelSize: icon.size * 0.5
        font.weight: icon.placeholder ? Font.ExtraBold : Font.Normal
        color: icon.placeholder ? Tokens.muted : Tokens.strong
    }
}

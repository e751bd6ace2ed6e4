import QtQuick
import Varnok

// An empty area: one muted line, centred.
Item {
    property alias text: label.text
    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, implicitWidth)
        padding: 24
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: Tokens.muted
        font.pixelSize: 16
    }
}

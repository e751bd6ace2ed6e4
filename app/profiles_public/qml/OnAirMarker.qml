import QtQuick
import Varnok

// The "On air" pill of lives, with the count when the room gives one.
Rectangle {
    id: marker
    property string text
    objectName: "on-air"
    implicitWidth: row.implicitWidth + 16
    implicitHeight: 26
    radius: height / 2
    color: Tokens.brand

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        OnAirGlyph {
            anchors.verticalCenter: parent.verticalCenter
            colour: "white"
            size: 8
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: marker.text
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
}

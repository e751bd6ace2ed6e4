import QtQuick
import QtMultimedia
import Varnok
import Varnok.Calls

// One tile of the group call grid: the person's video or initials, a microphone-off mark and the
// name; an accent border while they speak.
Rectangle {
    id: tile
    required property var tileData
    objectName: tileData.key
    radius: 14
    color: "#33244F"
    border.width: tileData.speaking ? 3 : 0
    border.color: Tokens.brand
    clip: true
    Behavior on border.width { NumberAnimation { duration: 150 } }

    Accessible.role: Accessible.StaticText
    Accessible.name: tileData.label

    VideoOutput {
        id: output
        anchors.fill: parent
        visible: tile.tileData.video
        fillMode: VideoOutput.PreserveAspectCrop
        transform: Scale { xScale: tile.tileData.mirror ? -1 : 1; origin.x: output.width / 2 }
    }
    VideoRenderer {
        videoSink: output.videoSink
        track: tile.tileData.video ? tile.tileData.track : null
    }
    Rectangle {
        anchors.centerIn: parent
        visible: !tile.tileData.video
        width: Math.min(tile.width, tile.height) * 0.42
        height: width
        radius: width / 2
        color: tile.tileData.fill
        Text {
            anchors.centerIn: parent
            text: tile.tileData.initials
            textFormat: Text.PlainText
            color: Tokens.onPastel
            font.family: "Outfit"
            font.weight: Font.Bold
            font.pixelSize: parent.width * 0.38
        }
    }
    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        spacing: 4
        Icon {
            visible: tile.tileData.muted
            name: "mic-off"
            size: 16
            color: "white"
        }
        Text {
            width: parent.width - (tile.tileData.muted ? 20 : 0)
            text: tile.tileData.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: 13
            style: Text.Outline
            styleColor: Qt.rgba(0, 0, 0, 0.35)
        }
    }
}

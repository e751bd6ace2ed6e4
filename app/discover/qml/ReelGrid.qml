import QtQuick
import Varnok

// Two columns of reel tiles, the picture 4:5 with its text and hearts lines below.
GridView {
    id: grid
    required property QtObject gridModel
    objectName: "reel-grid"
    model: gridModel
    cellWidth: width / 2
    cellHeight: cellWidth / 0.8 + 48
    clip: true
    delegate: Item {
        id: tile
        required property int index
        required property string key
        required property string cover
        required property bool severalPhotos
        required property string pinnedChip
        required property string textLine
        required property string heartsLine
        required property string accessibleLabel
        objectName: key
        width: grid.cellWidth
        height: grid.cellHeight
        Accessible.role: Accessible.Button
        Accessible.name: accessibleLabel

        Rectangle {
            id: picture
            x: 4
            y: 4
            width: parent.width - 8
            height: width / 0.8
            radius: 10
            clip: true
            color: Tokens.surface
            Image {
                anchors.fill: parent
                source: tile.cover
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: false
                visible: status === Image.Ready
            }
            Icon {
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 6
                visible: tile.severalPhotos
                name: "photos"
                size: 20
                color: Tokens.onMedia
            }
            Rectangle {
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.margins: 6
                visible: tile.pinnedChip.length > 0
                width: chip.implicitWidth + 12
                height: chip.implicitHeight + 4
                radius: height / 2
                color: Tokens.accentFill
                Text {
                    id: chip
                    anchors.centerIn: parent
                    text: tile.pinnedChip
                    textFormat: Text.PlainText
                    color: Tokens.onAccentFill
                    font.pixelSize: 11
                }
            }
        }
        Column {
            anchors.top: picture.bottom
            anchors.topMargin: 4
            x: 6
            width: parent.width - 12
            Text {
                width: parent.width
                text: tile.textLine
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                color: Tokens.strong
                Accessible.ignored: true
            }
            Text {
                text: tile.heartsLine
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: 12
                Accessible.ignored: true
            }
        }
        TapHandler { onTapped: grid.gridModel.open(tile.index) }
    }
}

import QtQuick
import Varnok

// One of the owner's shelves: a drag handle, the first cover, the title and count, and the
// visibility chip.
Rectangle {
    id: tile
    required property var row
    property alias handle: handleArea
    signal tapped()
    objectName: row.key
    height: 64
    color: Tokens.surface

    Item {
        id: grip
        // Anchored, not placed by x, so a mirrored layout puts it at the start edge too.
        anchors.left: parent.left
        width: 40
        height: parent.height
        Icon {
            anchors.centerIn: parent
            name: "drag"
            size: 20
            color: Tokens.muted
        }
        MouseArea {
            id: handleArea
            anchors.fill: parent
        }
    }
    Rectangle {
        id: thumb
        anchors.left: grip.right
        anchors.verticalCenter: parent.verticalCenter
        width: 42
        height: 42
        radius: 8
        clip: true
        color: Tokens.groupFill
        Icon {
            anchors.centerIn: parent
            visible: cover.status !== Image.Ready
            name: "video-library"
            size: 20
            color: Tokens.groupFigure
        }
        Image {
            id: cover
            anchors.fill: parent
            source: tile.row.cover
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: false
            visible: status === Image.Ready
        }
    }
    Column {
        anchors.left: thumb.right
        anchors.leftMargin: 12
        anchors.right: chip.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            text: tile.row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Tokens.strong
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            text: tile.row.countText
            textFormat: Text.PlainText
            color: Tokens.muted
            font.pixelSize: 13
        }
    }
    Rectangle {
        id: chip
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: chipText.implicitWidth + 16
        height: 24
        radius: 12
        color: tile.row.chipFill.length > 0 ? tile.row.chipFill : Tokens.page
        Text {
            id: chipText
            anchors.centerIn: parent
            text: tile.row.chip
            textFormat: Text.PlainText
            color: tile.row.chipInk.length > 0 ? tile.row.chipInk : Tokens.strong
            font.pixelSize: 12
        }
    }
    MouseArea {
        anchors.left: thumb.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        onClicked: tile.tapped()
    }
}

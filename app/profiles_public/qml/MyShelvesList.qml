import QtQuick
import QtQuick.Controls
import Varnok

// The owner's shelves: the header with the drag hint, the rows, and "New shelf".
Column {
    id: list
    required property QtObject shelves
    spacing: 8
    Component.onCompleted: list.shelves.start()
    readonly property int rowHeight: 64

    Row {
        spacing: 8
        Text {
            text: list.shelves.title
            textFormat: Text.PlainText
            color: Tokens.strong
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Text {
            anchors.baseline: parent.children[0].baseline
            visible: text.length > 0
            text: list.shelves.hint
            textFormat: Text.PlainText
            color: Tokens.muted
            font.pixelSize: 13
        }
    }
    BusyIndicator {
        visible: list.shelves.state === "loading"
        running: visible
    }
    Text {
        width: list.width
        visible: list.shelves.state === "failed"
        text: list.shelves.failedText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Tokens.muted
        font.pixelSize: 14
    }
    Rectangle {
        width: list.width
        visible: list.shelves.state === "list"
        height: rows.height + newRow.height + (rows.height > 0 ? 1 : 0)
        radius: 16
        clip: true
        color: Tokens.surface

        Item {
            id: rows
            objectName: "my-shelves"
            width: parent.width
            height: list.shelves.rows.length * list.rowHeight
            Repeater {
                model: list.shelves.rows
                delegate: ShelfTile {
                    id: tile
                    required property var modelData
                    required property int index
                    row: modelData
                    width: rows.width
                    y: index * list.rowHeight
                    z: handle.drag.active ? 1 : 0
                    handle.drag.target: tile
                    handle.drag.axis: Drag.YAxis
                    handle.onReleased: {
                        const to = Math.round(tile.y / list.rowHeight)
                        tile.y = Qt.binding(function() { return tile.index * list.rowHeight })
                        list.shelves.reorder(tile.index, to)
                    }
                    onTapped: list.shelves.openShelf(modelData.id)
                }
            }
        }
        Rectangle {
            anchors.top: rows.bottom
            visible: rows.height > 0
            width: parent.width
            height: 1
            color: Tokens.line
        }
        ItemDelegate {
            id: newRow
            objectName: "new-shelf"
            anchors.bottom: parent.bottom
            width: parent.width
            height: 52
            text: "+  " + list.shelves.newShelfText
            onClicked: list.shelves.openNew()
        }
    }
}

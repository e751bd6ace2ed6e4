import QtQuick
import Varnok
import Varnok.Chat

// Kept pictures in square cells of at most 96 px, 6 apart, 8 px in from each side. Each cell is
// the panel's shared cell of its item, so a reordered list keeps what it loaded.
Item {
    id: grid
    required property var panel
    property var items: []
    property string label
    signal tapped(string id)
    signal held(string id)
    property bool holds: false

    readonly property real cellSize: panel ? panel.itemCellSize(width) : 96
    implicitHeight: flow.implicitHeight

    Flow {
        id: flow
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 6
        Repeater {
            model: grid.items
            Item {
                id: cellItem
                required property var modelData
                readonly property var cell: grid.panel ? grid.panel.cell(modelData.id) : null
                objectName: modelData.key
                width: grid.cellSize
                height: grid.cellSize
                Accessible.role: Accessible.Button
                Accessible.name: grid.label
                AnimatedPicture {
                    anchors.fill: parent
                    radius: 12
                    source: cellItem.cell && cellItem.cell.ready ? cellItem.cell.bytes : ""
                }
                TapHandler {
                    enabled: cellItem.cell !== null && cellItem.cell.ready
                    onTapped: grid.tapped(cellItem.modelData.id)
                    onLongPressed: if (grid.holds) grid.held(cellItem.modelData.id)
                }
            }
        }
    }
}

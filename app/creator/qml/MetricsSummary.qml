import QtQuick
import QtQuick.Layouts
import Varnok

// Five figure tiles of equal width that wrap onto further lines.
Flow {
    id: summary
    required property QtObject cards
    readonly property int perLine: Math.max(1, Math.min(5, Math.floor(width / 160)))
    spacing: 8

    Repeater {
        model: summary.cards.tiles
        Rectangle {
            required property var modelData
            objectName: modelData.key
            width: (summary.width - summary.spacing * (summary.perLine - 1)) / summary.perLine
            height: tile.implicitHeight + 24
            radius: 12
            color: Tokens.surface
            Column {
                id: tile
                anchors.fill: parent
                anchors.margins: 12
                spacing: 4
                Text {
                    width: parent.width
                    text: modelData.label
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    color: Tokens.muted
                    font.pixelSize: TextStyles.style("small").size
                }
                Text {
                    objectName: modelData.key + "-value"
                    width: parent.width
                    text: modelData.value
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    color: Tokens.strong
                    font.pixelSize: 22
                    font.bold: true
                }
            }
        }
    }
}

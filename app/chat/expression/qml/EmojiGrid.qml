import QtQuick
import QtQuick.Controls
import Varnok

// The emoji tab: one list of header and cell rows, built as it scrolls.
ListView {
    id: list
    required property var panel
    clip: true
    boundsBehavior: Flickable.DragOverBounds
    model: panel ? panel.emojiRows : null
    onWidthChanged: if (panel) panel.setEmojiWidth(width)
    Component.onCompleted: if (panel) panel.setEmojiWidth(width)

    delegate: Item {
        id: rowItem
        required property string kind
        required property string text
        required property string key
        required property var cells
        required property int first
        width: list.width
        height: kind === "header" ? 36 : list.model.cellSize
        objectName: kind === "header" ? key : ""
        Text {
            visible: rowItem.kind === "header"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            text: rowItem.text
            textFormat: Text.PlainText
            color: Tokens.muted
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Row {
            visible: rowItem.kind === "cells"
            // Mirrored with the screen: right to left, the row starts at the right.
            anchors.left: parent.left
            anchors.right: parent.right
            Repeater {
                model: rowItem.cells
                Item {
                    required property string modelData
                    required property int index
                    // A cell row's key is its group's prefix; the cell adds its place.
                    objectName: rowItem.key + (rowItem.first + index)
                    width: list.model.cellSize
                    height: list.model.cellSize
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData
                    Text {
                        anchors.centerIn: parent
                        text: parent.modelData
                        textFormat: Text.PlainText
                        font: list.model.emojiFont
                        Accessible.ignored: true
                    }
                    TapHandler { onTapped: list.panel.tapEmoji(parent.modelData) }
                }
            }
        }
    }
}

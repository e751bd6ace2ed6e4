import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The group info screen's topics tile; empty for whoever may not edit topics.
Item {
    id: tile
    required property QtObject model
    implicitHeight: model.visible ? 64 : 0
    visible: model.visible

    ItemDelegate {
        objectName: "group-topics"
        anchors.fill: parent
        visible: tile.model.visible
        onClicked: tile.model.open()
        contentItem: RowLayout {
            spacing: 14
            Icon { name: "tag"; color: Tokens.muted }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: tile.model.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Tokens.strong
                    font.pixelSize: 16
                }
                Text {
                    objectName: "group-topics-subtitle"
                    Layout.fillWidth: true
                    text: tile.model.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Tokens.muted
                    font.pixelSize: 13
                }
            }
            Text {
                objectName: "group-topics-chevron"
                text: tile.model.chevron
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: 22
            }
        }
    }
}

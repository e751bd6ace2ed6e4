import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// One automatic reply: an edit button for those who may manage, its text (or hint) and a switch.
ItemDelegate {
    id: tile
    required property var tileData
    required property bool canManage
    required property string editTip
    signal editAsked(string kind)
    signal switched(string kind, bool on)
    objectName: tileData.key
    hoverEnabled: false
    contentItem: RowLayout {
        spacing: 8
        ToolButton {
            objectName: tile.tileData.key + "-edit"
            visible: tile.canManage
            ToolTip.text: tile.editTip
            Accessible.name: tile.editTip
            contentItem: Icon { name: "edit"; size: 18; color: Tokens.muted }
            onClicked: tile.editAsked(tile.tileData.kind)
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: tile.tileData.title
                textFormat: Text.PlainText
                color: Tokens.ink
                font.pixelSize: 15
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: tile.tileData.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: Tokens.muted
                font.pixelSize: 13
            }
        }
        Switch {
            objectName: tile.tileData.key + "-switch"
            enabled: tile.canManage
            checked: tile.tileData.on
            // The stored value decides; a switch the model did not take springs back.
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => tile.tileData.on)
                tile.switched(tile.tileData.kind, wanted)
            }
        }
    }
}

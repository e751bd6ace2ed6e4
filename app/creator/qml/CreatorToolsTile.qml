import QtQuick
import Varnok

// The studio's entry row to the creator tools.
ToolRow {
    id: tile
    required property QtObject model
    objectName: "creator-tools-row"
    iconName: "insights"
    iconColor: Tokens.strong
    title: tile.model.title
    hint: tile.model.hint
    onClicked: tile.model.open()
}

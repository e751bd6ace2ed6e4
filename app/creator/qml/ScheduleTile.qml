import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The new-reel form's schedule row: now, or a chosen time in the creator's zone.
ToolRow {
    id: tile
    required property QtObject model
    objectName: "reel-schedule"
    enabled: tile.model.enabled
    iconName: "clock"
    title: tile.model.title
    hint: tile.model.subtitle
    chevron: false
    onClicked: tile.model.tap()

    Text {
        visible: !tile.model.hasTime
        text: tile.model.nowText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        color: Tokens.muted
        font.pixelSize: TextStyles.style("small").size
    }
    ToolButton {
        objectName: "reel-schedule-clear"
        visible: tile.model.hasTime
        enabled: tile.model.enabled
        icon.name: "close"
        ToolTip.text: tile.model.clearTooltip
        ToolTip.visible: hovered
        Accessible.name: tile.model.clearTooltip
        onClicked: tile.model.clear()
    }
}

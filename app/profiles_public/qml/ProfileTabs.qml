import QtQuick
import Varnok

// The start-aligned tab bar above a profile's tabs; the selected tab has a pill and a bold label.
Flickable {
    id: bar
    required property var titles
    required property var keys
    property int current: 0
    signal picked(int index)
    objectName: "profile-tabs"
    implicitHeight: 44
    contentWidth: row.implicitWidth
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Row {
        id: row
        // Start-aligned: at the right edge in a mirrored layout.
        x: bar.LayoutMirroring.enabled ? Math.max(0, bar.width - row.width) : 0
        spacing: 6
        Repeater {
            model: bar.titles
            delegate: Rectangle {
                id: tabItem
                required property int index
                required property string modelData
                readonly property bool selected: index === bar.current
                objectName: bar.keys[index]
                width: label.implicitWidth + 28
                height: 36
                radius: 18
                color: selected ? Tokens.accentFill : "transparent"
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                Accessible.selected: selected
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: tabItem.modelData
                    textFormat: Text.PlainText
                    color: tabItem.selected ? Tokens.onAccentFill : Tokens.muted
                    font.pixelSize: 15
                    font.weight: tabItem.selected ? Font.Bold : Font.Normal
                }
                TapHandler { onTapped: bar.picked(tabItem.index) }
            }
        }
    }
}

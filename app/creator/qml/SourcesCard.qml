import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Varnok

// Where views came from: one bar per source against the largest source.
CreatorCard {
    id: card
    required property QtObject cards
    title: card.cards.texts.sourcesTitle

    Repeater {
        model: card.cards.sources
        RowLayout {
            id: source
            required property var modelData
            objectName: modelData.key
            Layout.fillWidth: true
            spacing: 12
            Text {
                Layout.preferredWidth: 96
                text: source.modelData.name
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                color: Tokens.muted
                font.pixelSize: TextStyles.style("small").size
            }
            Item {
                id: bar
                objectName: source.modelData.key + "-bar"
                Layout.fillWidth: true
                Layout.preferredHeight: 12
                readonly property var geometry: card.cards.bar(source.modelData.fraction, bar.width,
                                                               bar.height,
                                                               card.LayoutMirroring.enabled)
                Shape {
                    anchors.fill: parent
                    antialiasing: true
                    ShapePath {
                        strokeWidth: -1
                        fillColor: Tokens.dark ? "#3A3D42" : "#E7E8EA"
                        PathSvg { path: bar.geometry.track }
                    }
                    ShapePath {
                        strokeWidth: -1
                        fillColor: "#FF5A3C"
                        PathSvg { path: bar.geometry.fill }
                    }
                }
            }
            Text {
                Layout.preferredWidth: 56
                horizontalAlignment: Text.AlignRight
                text: source.modelData.count
                textFormat: Text.PlainText
                color: Tokens.strong
                font.pixelSize: TextStyles.style("small").size
            }
        }
    }
}

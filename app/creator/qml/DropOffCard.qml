import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Varnok

// Where viewers stop: ten bars drawn from the geometry the cards work out for this size.
CreatorCard {
    id: card
    required property QtObject cards
    title: card.cards.texts.dropOffTitle
    hint: card.cards.texts.dropOffHint

    Item {
        id: chart
        objectName: "dropoff-chart"
        Layout.fillWidth: true
        Layout.preferredHeight: 140
        Accessible.role: Accessible.Chart
        Accessible.name: card.cards.dropLabel
        // Worked out again only when the figures, the size or the direction change.
        readonly property var geometry: {
            card.cards.dropTexts
            return card.cards.dropOff(chart.width, chart.height, card.LayoutMirroring.enabled)
        }

        Shape {
            anchors.fill: parent
            antialiasing: true
            ShapePath {
                strokeWidth: -1
                fillColor: "#FF5A3C"
                PathSvg { path: chart.geometry.bars }
            }
            ShapePath {
                strokeWidth: 1
                strokeColor: Tokens.muted
                fillColor: "transparent"
                PathSvg { path: chart.geometry.stubs }
            }
        }
        Repeater {
            model: chart.geometry.labels
            Text {
                required property var modelData
                x: modelData.x
                y: modelData.y
                width: modelData.width
                height: modelData.height
                text: modelData.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                color: Tokens.strong
                font.pixelSize: 9
                LayoutMirroring.enabled: false
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Text {
            text: card.cards.texts.axisStart
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Tokens.muted
            font.pixelSize: TextStyles.style("small").size
        }
        Item { Layout.fillWidth: true }
        Text {
            text: card.cards.texts.axisMiddle
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Tokens.muted
            font.pixelSize: TextStyles.style("small").size
        }
        Item { Layout.fillWidth: true }
        Text {
            text: card.cards.texts.axisEnd
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Tokens.muted
            font.pixelSize: TextStyles.style("small").size
        }
    }
}

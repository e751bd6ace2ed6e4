import QtQuick
import Varnok.Discover

// A reel's timed texts and its caption line at one position. It takes no pointer input, so taps
// reach the player below.
Item {
    id: layer
    required property QtObject model
    enabled: false

    Binding { target: layer.model; property: "layerWidth"; value: layer.width }
    Binding { target: layer.model; property: "layerHeight"; value: layer.height }

    Repeater {
        model: layer.model.labels
        delegate: OverlayLabelItem {
            required property var modelData
            objectName: modelData.key
            enabled: false
            text: modelData.text
            fontSize: modelData.size
            color: modelData.color
            labelScale: modelData.scale
            maxWidth: modelData.maxWidth
            width: implicitWidth
            height: implicitHeight
            x: modelData.centerX - width / 2
            y: modelData.centerY - height / 2
        }
    }

    Rectangle {
        visible: layer.model.captionShown
        x: layer.model.captionBox.x
        y: layer.model.captionBox.y
        width: layer.model.captionBox.width
        height: layer.model.captionBox.height
        radius: 6
        color: "#B3000000"
        Text {
            objectName: "caption-line"
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.topMargin: 4
            anchors.bottomMargin: 4
            textFormat: Text.PlainText
            text: layer.model.captionText
            color: "white"
            font.family: "Figtree"
            font.pixelSize: 16
            lineHeightMode: Text.ProportionalHeight
            lineHeight: 1.3
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}

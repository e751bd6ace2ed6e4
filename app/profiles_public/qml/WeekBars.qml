import QtQuick
import Varnok

// The week chart: bars drawn where the model placed them, the last one in the accent colour.
Item {
    id: chart
    required property var bars
    property real chartHeight: 40
    width: chart.bars.length * 9
    height: chart.chartHeight
    Accessible.ignored: true
    Repeater {
        model: chart.bars
        delegate: Rectangle {
            required property var modelData
            x: modelData.x
            y: chart.chartHeight - modelData.height
            width: modelData.width
            height: modelData.height
            radius: 2
            color: modelData.accent ? "#FF5A3C" : Qt.rgba(1, 1, 1, 0.55)
        }
    }
}

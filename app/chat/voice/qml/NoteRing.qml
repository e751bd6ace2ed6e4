import QtQuick
import QtQuick.Shapes

// A progress ring filling clockwise from the top over its track.
Shape {
    antialiasing: true
    id: ring
    property real value: 0
    property real stroke: 3
    property color color: "white"
    property color track: "transparent"
    readonly property real radius: Math.min(width, height) / 2 - stroke / 2

    ShapePath {
        strokeColor: ring.track
        strokeWidth: ring.stroke
        fillColor: "transparent"
        PathAngleArc {
            centerX: ring.width / 2
            centerY: ring.height / 2
            radiusX: ring.radius
            radiusY: ring.radius
            startAngle: 0
            sweepAngle: 360
        }
    }
    ShapePath {
        strokeColor: ring.color
        strokeWidth: ring.stroke
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        PathAngleArc {
            centerX: ring.width / 2
            centerY: ring.height / 2
            radiusX: ring.radius
            radiusY: ring.radius
            startAngle: -90
            sweepAngle: 360 * Math.max(0, Math.min(1, ring.value))
        }
    }
}

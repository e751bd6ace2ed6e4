import QtQuick
import QtQuick.Shapes
import Varnok

// The icon of a home area, drawn on a 24-unit grid and scaled to `size`: "chats" (a speech
// bubble), "calls" (an outlined telephone), "reels" (a play mark in a frame), "profile" (a
// person).
Item {
    id: icon
    property string name
    property color color: Tokens.strong
    property real size: 24
    width: size
    height: size

    Shape {
        anchors.fill: parent
        antialiasing: true
        // The hardware renderer smooths shape edges only by multisampling.
        layer.enabled: true
        layer.samples: 4

        ShapePath {
            strokeColor: icon.color
            strokeWidth: 1.8 * icon.size / 24
            scale: Qt.size(icon.size / 24, icon.size / 24)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg {
                path: {
                    switch (icon.name) {
                    case "chats":
                        return "M6.5 4 H17.5 Q20.5 4 20.5 7 V13.5 Q20.5 16.5 17.5 16.5 H10.5 " +
                               "L6 20 V16.5 Q3.5 16.3 3.5 13.5 V7 Q3.5 4 6.5 4 Z"
                    case "calls":
                        return "M7.2 3.5 L9.6 3.5 L11 7.9 L8.9 9.6 Q10.4 13.3 14.4 15.1 " +
                               "L16.1 13 L20.5 14.4 L20.5 16.8 Q20.5 20.5 16.8 20.5 " +
                               "Q4.2 19.6 3.5 7.2 Q3.5 3.5 7.2 3.5 Z"
                    case "reels":
                        return "M6 3.5 H18 Q20.5 3.5 20.5 6 V18 Q20.5 20.5 18 20.5 H6 " +
                               "Q3.5 20.5 3.5 18 V6 Q3.5 3.5 6 3.5 Z"
                    case "profile":
                        return "M12 4 A3.8 3.8 0 1 1 11.99 4 Z " +
                               "M4.5 20 Q4.5 13.8 12 13.8 Q19.5 13.8 19.5 20"
                    }
                    return ""
                }
            }
        }

        // The play mark of the reels frame, filled.
        ShapePath {
            strokeColor: "transparent"
            fillColor: icon.name === "reels" ? icon.color : "transparent"
            scale: Qt.size(icon.size / 24, icon.size / 24)
            PathSvg {
                path: icon.name === "reels" ? "M10 8.3 L16 12 L10 15.7 Z" : ""
            }
        }
    }
}

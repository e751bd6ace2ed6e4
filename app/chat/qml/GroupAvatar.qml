import QtQuick
import Varnok

// Every group's picture: two people on the group fill.
Rectangle {
    id: avatar
    property real size: 52
    width: size
    height: size
    radius: size * 0.3
    color: Tokens.groupFill

    Item {
        id: pictogram
        anchors.centerIn: parent
        width: avatar.size * 0.5
        height: avatar.size * 0.5
        Repeater {
            model: 2
            Item {
                required property int index
                x: index * pictogram.width * 0.4
                width: pictogram.width * 0.6
                height: pictogram.height
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.width * 0.5
                    height: width
                    radius: width / 2
                    color: Tokens.groupFigure
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: parent.height * 0.45
                    radius: width / 2
                    color: Tokens.groupFigure
                }
            }
        }
    }
}

import QtQuick

// The background behind the message list: the screen's own, or a two-colour gradient.
Item {
    id: wallpaper
    property bool shown: false
    property color topColor: "transparent"
    property color bottomColor: "transparent"

    Rectangle {
        anchors.fill: parent
        visible: wallpaper.shown
        gradient: Gradient {
            GradientStop { position: 0; color: wallpaper.topColor }
            GradientStop { position: 1; color: wallpaper.bottomColor }
        }
    }
}

import QtQuick

// The "record" mark of lives: a faint rounded square around a solid one of side `size`.
Rectangle {
    id: glyph
    property color colour: "white"
    property real size: 16
    width: size + 8
    height: size + 8
    radius: 0.45 * size + 2
    color: Qt.rgba(colour.r, colour.g, colour.b, 0.3)

    Rectangle {
        anchors.centerIn: parent
        width: glyph.size
        height: glyph.size
        radius: 0.3 * glyph.size
        color: glyph.colour
    }
}

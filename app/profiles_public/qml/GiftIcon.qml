import QtQuick
import Varnok
import Varnok.Profiles

// A gift's glyph in its colour on a faint disc of that colour.
Rectangle {
    id: icon
    property string gift
    property real size: 40
    width: size
    height: size
    radius: size / 2
    color: look.backdrop

    GiftLook {
        id: look
        gift: icon.gift
    }
    Icon {
        anchors.centerIn: parent
        name: look.glyph
        size: icon.size * 0.62
        color: look.colour
    }
}

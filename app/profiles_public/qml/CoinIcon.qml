import QtQuick
import Varnok

// The coin glyph in the coin colour.
Icon {
    name: "coin"
    color: "#F5B301"
}

import QtQuick
import Varnok

// A label above a control of a settings page, with 8 below it.
Text {
    width: parent ? parent.width : implicitWidth
    height: implicitHeight + 8
    textFormat: Text.PlainText
    // Set explicitly so that a right-to-left layout mirrors it.
    horizontalAlignment: Text.AlignLeft
    color: Tokens.muted
    font.pixelSize: 13
    font.weight: Font.DemiBold
}

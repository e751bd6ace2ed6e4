import QtQuick
import Varnok

// A named glyph of the icon font; draws nothing while the font is missing.
Text {
    id: icon
    property string name
    property int size: 20
    text: SettingsIcons.glyph(icon.name, icon.LayoutMirroring.enabled)
    textFormat: Text.PlainText
    font.family: SettingsIcons.family
    font.pixelSize: icon.size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: Tokens.strong
    LayoutMirroring.childrenInherit: true
}

import QtQuick
import Varnok

// The unread pill; screen readers get the exact count, not the digits.
Rectangle {
    id: badge
    property string text
    property string label
    implicitWidth: Math.max(22, count.implicitWidth + 12)
    implicitHeight: 22
    width: implicitWidth
    height: implicitHeight
    radius: 11
    color: Tokens.accentFill
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Text {
        id: count
        anchors.centerIn: parent
        text: badge.text
        textFormat: Text.PlainText
        color: Tokens.onAccentFill
        font.pixelSize: 12
        font.weight: Font.Bold
        Accessible.ignored: true
    }
}

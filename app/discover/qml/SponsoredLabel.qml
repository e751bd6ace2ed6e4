import QtQuick
import Varnok

// The "Sponsored" flag on an ad's media, read as its text alone.
Rectangle {
    id: label
    property string text
    objectName: "ad-sponsored"
    implicitWidth: word.implicitWidth + 16
    implicitHeight: word.implicitHeight + 6
    radius: 4
    color: Tokens.fade(Tokens.mediaBackdrop, 0.6)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    Text {
        id: word
        anchors.centerIn: parent
        text: label.text
        color: Tokens.onMedia
        font.pixelSize: 12
        font.weight: Font.DemiBold
        Accessible.ignored: true
    }
}

import QtQuick
import Varnok

// The round initials of an account in the sheet and the settings row.
Rectangle {
    id: avatar
    property string initials
    width: 40
    height: 40
    radius: 20
    color: Qt.alpha(Tokens.brand, 0.18)

    Text {
        anchors.centerIn: parent
        text: avatar.initials
        textFormat: Text.PlainText
        color: Tokens.ink
        // 15.2 px at 96 dpi: Qt's pixel sizes are whole numbers.
        font.pointSize: 11.4
        font.weight: Font.DemiBold
    }
}

import QtQuick
import Varnok
import Varnok.Profiles

// One gift of the sheet's carousel: the glyph on a rounded square, the name and the price. The
// picked card stands on the strong ink; one neither affordable nor picked is dimmed.
Rectangle {
    id: card
    required property var gift
    signal tapped()
    objectName: gift.key
    width: 112
    height: 132
    radius: 16
    color: gift.selected ? "#22113D" : Tokens.surface
    border.width: gift.selected && Tokens.dark ? 2 : 0
    border.color: Tokens.brand
    opacity: gift.dimmed ? 0.5 : 1
    readonly property color ink: gift.selected ? Tokens.white : Tokens.strong

    Accessible.role: Accessible.Button
    Accessible.name: gift.name
    Accessible.checkable: true
    Accessible.checked: gift.selected

    Column {
        anchors.centerIn: parent
        width: parent.width - 16
        spacing: 6
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 52
            height: 52
            radius: 14
            color: look.backdrop
            GiftLook {
                id: look
                gift: card.gift.id
            }
            Icon {
                anchors.centerIn: parent
                name: look.glyph
                size: 32
                color: look.colour
            }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.gift.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: card.ink
            font.pixelSize: 14
            font.weight: Font.Bold
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            CoinIcon {
                anchors.verticalCenter: parent.verticalCenter
                size: 13
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: card.gift.price
                textFormat: Text.PlainText
                color: card.ink
                font.pixelSize: 13
            }
        }
    }
    TapHandler { onTapped: card.tapped() }
}

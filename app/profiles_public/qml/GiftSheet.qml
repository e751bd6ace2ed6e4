import QtQuick
import QtQuick.Controls
import Varnok
import Varnok.Profiles

// The gift picker: the title, the carousel of gifts on offer, the send button and the balance,
// which leads to the wallet.
Rectangle {
    id: sheet
    required property QtObject model
    objectName: "gift-sheet"
    implicitHeight: column.implicitHeight + 32
    color: Tokens.page
    radius: 16

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: Tokens.line
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            text: sheet.model.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.strong
            font.family: TextStyles.style("h1").family
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        ListView {
            id: carousel
            objectName: "gift-carousel"
            width: parent.width
            height: 140
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: sheet.model.cards
            delegate: Item {
                id: slot
                required property var modelData
                width: 112
                height: carousel.height
                GiftCard {
                    anchors.verticalCenter: parent.verticalCenter
                    gift: slot.modelData
                    onTapped: sheet.model.pick(slot.modelData.id)
                }
            }
        }
        Button {
            id: send
            objectName: "gift-send"
            width: parent.width
            height: 50
            enabled: sheet.model.sendEnabled
            onClicked: sheet.model.send()
            background: Rectangle {
                radius: 14
                color: Tokens.brand
                opacity: send.enabled ? 1 : 0.4
            }
            contentItem: Text {
                text: sheet.model.sendText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                color: Tokens.white
                font.pixelSize: 16
                font.weight: Font.Bold
            }
        }
        ToolButton {
            id: balance
            objectName: "gift-coins"
            anchors.horizontalCenter: parent.horizontalCenter
            onClicked: sheet.model.openWallet()
            Accessible.name: sheet.model.coinsText
            contentItem: Row {
                spacing: 6
                CoinIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 18
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.model.coinsText
                    textFormat: Text.PlainText
                    color: Tokens.strong
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
        }
    }
}

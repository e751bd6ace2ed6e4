import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// A pending move of the account to another phone, with the button that stops it.
Rectangle {
    id: card
    property string title
    property string text
    property string stopLabel
    property string stopKey
    signal stop()
    width: parent ? parent.width : implicitWidth
    height: column.implicitHeight + 32
    radius: 16
    color: "#FFF4E0"

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 8
        RowLayout {
            spacing: 8
            SettingsIcon { name: "warning"; size: 20; color: "#8F5A10" }
            Text {
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: "#5E3B07"
                font.pixelSize: 15
                font.weight: Font.Bold
            }
        }
        Text {
            Layout.fillWidth: true
            text: card.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            color: "#5E3B07"
            font.pixelSize: 14
        }
        Button {
            objectName: card.stopKey
            text: card.stopLabel
            onClicked: card.stop()
            contentItem: Text {
                text: card.stopLabel
                textFormat: Text.PlainText
                color: Tokens.white
                font.pixelSize: 14
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 120
                implicitHeight: 40
                radius: 12
                color: Tokens.destructive
            }
        }
    }
}

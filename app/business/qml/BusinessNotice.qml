import QtQuick
import QtQuick.Layouts
import Varnok

// The card before a customer's first message to a business.
Item {
    id: notice
    required property QtObject model
    implicitHeight: card.implicitHeight + 16

    Rectangle {
        id: card
        objectName: "business-notice"
        anchors.fill: parent
        anchors.margins: 8
        implicitHeight: row.implicitHeight + 24
        radius: 12
        color: Tokens.surface
        border.color: Tokens.line
        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10
            Icon { name: "store"; size: 20; color: Tokens.ink }
            Text {
                Layout.fillWidth: true
                text: notice.model.notice
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Tokens.strong
                font.pixelSize: 13
            }
        }
    }
}

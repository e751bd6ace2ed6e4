import QtQuick
import QtQuick.Controls
import Varnok

// A full-width button filled in the accent ink, with an optional drawn icon or a small
// progress circle before its text.
Button {
    id: button
    property string iconName: ""
    property bool busy: false
    width: parent ? parent.width : implicitWidth
    implicitHeight: 48
    Accessible.name: button.text

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            BusyIndicator {
                visible: button.busy
                running: button.busy
                width: 16
                height: 16
                padding: 0
                anchors.verticalCenter: parent.verticalCenter
            }
            Icon {
                visible: !button.busy && button.iconName.length > 0
                name: button.iconName
                size: 20
                color: Tokens.onAccentFill
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: button.text
                textFormat: Text.PlainText
                color: Tokens.onAccentFill
                font.pixelSize: 15
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: 14
        color: Tokens.ink
        opacity: button.enabled ? (button.down ? 0.85 : 1) : 0.4
    }
}

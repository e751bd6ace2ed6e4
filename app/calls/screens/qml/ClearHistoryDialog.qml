import QtQuick
import QtQuick.Layouts
import Varnok

// Asks before the whole call history goes; favourites stay.
Item {
    id: dialog
    required property var texts
    signal chosen(string key)
    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: Tokens.scrim
        MouseArea { anchors.fill: parent; onClicked: dialog.chosen("") }
    }
    Rectangle {
        objectName: "clear-history-dialog"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 400)
        height: column.implicitHeight + 48
        radius: 18
        color: Tokens.surface
        MouseArea { anchors.fill: parent }
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 14
            Text {
                Layout.fillWidth: true
                text: dialog.texts.clearTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.strong
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Text {
                Layout.fillWidth: true
                text: dialog.texts.clearBody
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: 15
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 12
                Text {
                    objectName: "clear-history-cancel"
                    text: dialog.texts.clearCancel
                    textFormat: Text.PlainText
                    color: Tokens.ink
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    padding: 10
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    MouseArea { anchors.fill: parent; onClicked: dialog.chosen("") }
                }
                Rectangle {
                    objectName: "clear-history-confirm"
                    implicitWidth: confirmText.implicitWidth + 32
                    implicitHeight: 40
                    radius: 20
                    color: Tokens.danger
                    Accessible.role: Accessible.Button
                    Accessible.name: confirmText.text
                    Text {
                        id: confirmText
                        anchors.centerIn: parent
                        text: dialog.texts.clearConfirm
                        textFormat: Text.PlainText
                        color: Tokens.onDanger
                        font.pixelSize: 15
                        font.weight: Font.Bold
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: dialog.chosen("clear-history-confirm")
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The customer inbox's entry at the top of the chat list: open cases and the business's name.
ItemDelegate {
    id: entry
    required property QtObject model
    objectName: "business-inbox"
    leftPadding: 16
    rightPadding: 16
    topPadding: 6
    bottomPadding: 6
    background: Item {}
    onClicked: entry.model.open()

    contentItem: Rectangle {
        implicitHeight: row.implicitHeight + 24
        radius: 16
        color: entry.down ? Tokens.line : Tokens.surface
        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 12
            Icon { name: "store"; size: 24; color: Tokens.accentFill }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: entry.model ? entry.model.title : ""
                    textFormat: Text.PlainText
                    font.bold: true
                    color: Tokens.ink
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    text: entry.model ? entry.model.subtitle : ""
                    textFormat: Text.PlainText
                    color: Tokens.muted
                    font.pixelSize: 13
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
            Text {
                text: entry.model ? entry.model.chevron : ""
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: 20
                Accessible.ignored: true
            }
        }
    }
}

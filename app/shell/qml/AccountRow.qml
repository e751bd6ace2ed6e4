import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The settings card naming the account in use; a tap opens the accounts sheet. Nothing shows
// unless the model says so.
Item {
    id: row
    required property QtObject model
    implicitHeight: row.model.shown ? card.height + 16 : 0
    visible: row.model.shown

    ItemDelegate {
        id: card
        objectName: "account-row"
        width: parent.width
        height: 72
        visible: row.model.shown
        Accessible.name: row.model.name
        onClicked: row.model.open()
        background: Rectangle {
            radius: 16
            color: Tokens.surface
        }
        contentItem: RowLayout {
            spacing: 14
            AccountAvatar {
                Layout.leftMargin: 4
                initials: row.model.initials
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: row.model.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    horizontalAlignment: Text.AlignLeft
                    color: Tokens.strong
                    font.pixelSize: 16
                    font.weight: Font.Medium
                }
                Text {
                    Layout.fillWidth: true
                    text: row.model.subtitle
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    color: Tokens.muted
                    font.pixelSize: TextStyles.style("small").size
                }
            }
            Rectangle {
                objectName: "account-row-badge"
                visible: row.model.badge.length > 0
                implicitHeight: 20
                implicitWidth: Math.max(20, count.implicitWidth + 10)
                radius: 10
                color: Tokens.danger
                Text {
                    id: count
                    anchors.centerIn: parent
                    text: row.model.badge
                    textFormat: Text.PlainText
                    color: Tokens.onDanger
                    font.pixelSize: 11
                    font.bold: true
                }
            }
            Icon {
                Layout.rightMargin: 4
                name: "swap"
                size: 22
                color: Tokens.muted
            }
        }
    }
}

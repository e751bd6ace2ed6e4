import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// The saved replies; a tap asks once more, then sends the reply into the chat.
Item {
    id: replies
    required property QtObject model

    function open() { sheet.open() }

    Popup {
        id: sheet
        parent: Overlay.overlay
        width: parent ? parent.width : 0
        height: Math.min(column.implicitHeight + topPadding + bottomPadding,
                         parent ? parent.height - 48 : 0)
        y: parent ? parent.height - height : 0
        modal: true
        padding: 12
        background: Rectangle { color: Tokens.page; radius: 16 }

        ColumnLayout {
            id: column
            objectName: "replies-sheet"
            // Popups sit on the window's overlay, outside the screen's mirrored layout.
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            width: sheet.availableWidth
            height: sheet.availableHeight
            spacing: 8
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 36
                implicitHeight: 4
                radius: 2
                color: Tokens.line
            }
            Text {
                Layout.fillWidth: true
                text: replies.model.heading
                textFormat: Text.PlainText
                color: Tokens.strong
                font.pixelSize: 15
                font.bold: true
            }
            Text {
                objectName: "replies-empty"
                Layout.fillWidth: true
                visible: text !== ""
                text: replies.model.empty
                textFormat: Text.PlainText
                color: Tokens.muted
            }
            ListView {
                id: list
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: contentHeight
                clip: true
                interactive: contentHeight > height
                model: replies.model.rows
                delegate: ItemDelegate {
                    required property var modelData
                    objectName: "reply-" + modelData.id
                    width: list.width
                    contentItem: ColumnLayout {
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Tokens.ink
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: modelData.subtitle
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            maximumLineCount: 2
                            color: Tokens.muted
                            font.pixelSize: 12
                        }
                    }
                    onClicked: {
                        sheet.close()
                        confirm.text = modelData.text
                        confirm.open()
                    }
                }
            }
        }
    }

    Popup {
        id: confirm
        property string text
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, parent ? parent.width - 32 : 420)
        modal: true
        padding: 20
        background: Rectangle { color: Tokens.surface; radius: 16; border.color: Tokens.line }

        ColumnLayout {
            objectName: "reply-confirm"
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            width: confirm.availableWidth
            spacing: 12
            Text {
                Layout.fillWidth: true
                text: replies.model.confirmTitle
                textFormat: Text.PlainText
                color: Tokens.strong
                font.pixelSize: 17
                font.bold: true
            }
            Text {
                objectName: "reply-confirm-text"
                Layout.fillWidth: true
                text: confirm.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.ink
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "reply-cancel"
                    flat: true
                    text: replies.model.cancelText
                    onClicked: confirm.close()
                }
                Button {
                    objectName: "reply-send"
                    highlighted: true
                    text: replies.model.sendText
                    onClicked: {
                        confirm.close()
                        replies.model.send(confirm.text)
                    }
                }
            }
        }
    }
}

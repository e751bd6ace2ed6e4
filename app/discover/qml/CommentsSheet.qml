import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The comments of one reel: the title, the list (held block first for the owner), the error
// and reply lines and the composer. Every decision is the panel's.
Rectangle {
    id: sheet
    required property QtObject model
    objectName: "comments-sheet"
    color: Tokens.surface
    radius: 16

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: sheet.model.title
            color: Tokens.strong
            font.weight: Font.DemiBold
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Tokens.line
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Text {
                objectName: sheet.model.state === "failed" ? "comments-failed" : "comments-empty"
                anchors.centerIn: parent
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: sheet.model.bodyText.length > 0
                text: sheet.model.bodyText
                color: Tokens.muted
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: sheet.model.state === "loading"
                running: visible
            }
            ListView {
                id: list
                objectName: "comments-list"
                anchors.fill: parent
                visible: sheet.model.state === "list"
                clip: true
                spacing: 10
                model: sheet.model.rows
                delegate: CommentRow {
                    width: list.width
                    panel: sheet.model
                }
            }
        }

        Text {
            objectName: "comment-error"
            Layout.fillWidth: true
            visible: sheet.model.hasError
            text: sheet.model.errorLine
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            color: Tokens.danger
        }

        RowLayout {
            objectName: "reply-line"
            Layout.fillWidth: true
            visible: sheet.model.replying
            Text {
                Layout.fillWidth: true
                text: sheet.model.replyLine
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                color: Tokens.muted
                font.pixelSize: 12
            }
            ToolButton {
                objectName: "reply-cancel"
                Accessible.name: sheet.model.cancelText
                ToolTip.text: sheet.model.cancelText
                ToolTip.visible: hovered
                onClicked: sheet.model.cancelReply()
                contentItem: Icon {
                    name: "close"
                    size: 18
                    color: Tokens.muted
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: sheet.model.composerShown
            TextArea {
                id: field
                objectName: "comment-field"
                Layout.fillWidth: true
                Layout.maximumHeight: font.pixelSize * 6
                placeholderText: sheet.model.hint
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                enabled: sheet.model.composerEnabled
                text: sheet.model.text
                onTextChanged: if (text !== sheet.model.text) sheet.model.text = text
            }
            ToolButton {
                objectName: "comment-send"
                enabled: sheet.model.composerEnabled
                Accessible.name: sheet.model.sendText
                ToolTip.text: sheet.model.sendText
                ToolTip.visible: hovered
                onClicked: sheet.model.sendNow()
                contentItem: Icon {
                    name: "send"
                    size: 22
                    mirrored: field.LayoutMirroring.enabled
                    color: Tokens.strong
                    opacity: parent.enabled ? 1 : 0.4
                }
            }
        }
        Text {
            objectName: "comments-off"
            Layout.fillWidth: true
            visible: !sheet.model.composerShown
            text: sheet.model.commentsOffText
            color: Tokens.muted
            horizontalAlignment: Text.AlignHCenter
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// One row of the comments list: the held heading, a held block with its buttons, the divider,
// or a comment (a reply indented from the start).
Item {
    id: row
    required property QtObject panel
    required property string kind
    required property string key
    required property string commentId
    required property string title
    required property bool verified
    required property string text
    required property bool heldNote
    required property string hint

    objectName: key
    implicitHeight: kind === "divider" ? 9 : body.implicitHeight

    Rectangle {
        visible: row.kind === "divider"
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 1
        color: Tokens.line
    }

    ColumnLayout {
        id: body
        visible: row.kind !== "divider"
        width: parent.width
        spacing: 2

        Text {
            visible: row.kind === "heldHeading"
            text: row.title
            color: Tokens.strong
            font.weight: Font.DemiBold
        }
        Text {
            Layout.fillWidth: true
            visible: row.kind === "heldHeading"
            text: row.hint
            wrapMode: Text.Wrap
            color: Tokens.muted
            font.pixelSize: 12
        }

        MouseArea {
            Layout.fillWidth: true
            Layout.leftMargin: row.kind === "reply" ? 36 : 0
            implicitHeight: tile.implicitHeight
            visible: row.kind === "comment" || row.kind === "reply" || row.kind === "held"
            enabled: row.kind !== "held"
            onClicked: row.panel.openActions(row.commentId)
            onPressAndHold: row.panel.openActions(row.commentId)

            RowLayout {
                id: tile
                width: parent.width
                spacing: 8
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 16
                    color: Tokens.line
                    Icon {
                        anchors.centerIn: parent
                        name: "profile"
                        size: 18
                        color: Tokens.muted
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Row {
                        spacing: 4
                        Text {
                            text: row.title
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            color: Tokens.strong
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                        }
                        Icon {
                            visible: row.verified
                            name: "check"
                            size: 12
                            color: Tokens.brand
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.text
                        textFormat: Text.PlainText
                        // The start side of the layout, mirrored in right-to-left languages.
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        color: Tokens.strong
                    }
                    Text {
                        objectName: "comment-held-note-" + row.commentId
                        Layout.fillWidth: true
                        visible: row.heldNote
                        text: row.panel.heldNoteText
                        wrapMode: Text.Wrap
                        color: Tokens.muted
                        font.italic: true
                        font.pixelSize: 12
                    }
                }
            }
        }

        Row {
            Layout.alignment: Qt.AlignRight
            visible: row.kind === "held"
            spacing: 8
            Button {
                objectName: "held-delete-" + row.commentId
                flat: true
                text: row.panel.heldDeleteText
                onClicked: row.panel.deleteHeldNow(row.commentId)
            }
            Button {
                objectName: "held-approve-" + row.commentId
                highlighted: true
                text: row.panel.heldApproveText
                onClicked: row.panel.approveNow(row.commentId)
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// One message of the list; every decision arrives as a role of the bubble model.
Item {
    id: item
    // The delegate's model object: one row of the bubble model.
    required property var row
    property real maxWidth: width * 0.72
    // Own text bubbles sit on the accent fill and take its foreground.
    readonly property bool onAccent: row.own && row.layout !== "emoji"
    // Read by the motion's component, where the loader's own `item` hides this one's id.
    readonly property var bubbleRow: row
    // The attachment's own body (voice, photo or file), or none: the screen's model makes it.
    property var attachmentView: null
    readonly property var bubbleAttachment: attachmentView
    // A sticker or GIF body, or none.
    property var stickerView: null
    // "Automatic reply" on a message an automatic replier sent; empty on every other.
    property string automaticLabel: ""
    readonly property var bubbleSticker: stickerView
    readonly property color bubbleInk: ink
    readonly property color bubbleQuiet: quiet
    // A faded bubble (a failed message) fades its fill only: the text on it keeps its contrast.
    readonly property color fill: item.row.layout === "emoji" ? "transparent"
        : Tokens.fade(item.row.own ? Tokens.accentFill : Tokens.surface, item.row.contentOpacity)
    readonly property color ink: Tokens.readableOn(item.onAccent ? Tokens.onAccentFill
                                                                 : Tokens.strong, item.fill)
    readonly property color quiet: Tokens.readableOn(item.onAccent ? Tokens.onAccentFill
                                                                   : Tokens.muted, item.fill)
    signal retried()
    signal reacted(int index)

    objectName: row.kind === "bubble" ? "bubble-" + row.messageId : ""
    implicitHeight: column.implicitHeight + 8

    ColumnLayout {
        id: column
        anchors.left: item.row.own ? undefined : parent.left
        anchors.right: item.row.own ? parent.right : undefined
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        // Sized from the unwrapped body, the meta line and the retry button, never from the
        // wrapped text itself, so the width does not feed back into its own binding and nothing
        // sticks out of the column (which a right-to-left layout would push off the start side).
        width: Math.min(item.maxWidth,
                        Math.max(natural.advanceWidth, metaText.implicitWidth,
                                 retryButton.visible ? retryButton.implicitWidth - 24 : 0,
                                 attachmentBody.active ? attachmentBody.implicitWidth : 0,
                                 120) + 24)
        spacing: 4

        TextMetrics {
            id: natural
            font: bodyText.font
            text: item.row.body
        }

        Rectangle {
            id: bubble
            objectName: "bubble-box-" + item.row.messageId
            Layout.fillWidth: true
            Layout.maximumWidth: item.maxWidth
            implicitHeight: content.implicitHeight + 16
            radius: 18
            color: item.fill

            ColumnLayout {
                id: content
                anchors.fill: parent
                anchors.margins: 8
                spacing: 4
                RowLayout {
                    objectName: "automatic-reply-" + item.row.messageId
                    visible: item.automaticLabel.length > 0
                    spacing: 4
                    Icon { name: "sparkle"; size: 14; color: item.quiet }
                    Text {
                        text: item.automaticLabel
                        textFormat: Text.PlainText
                        font.italic: true
                        font.pixelSize: 12
                        color: item.quiet
                    }
                }
                Text {
                    visible: item.row.sender.length > 0
                    text: item.row.sender
                    textFormat: Text.PlainText
                    font.weight: Font.Bold
                    color: Tokens.ink
                }
                RowLayout {
                    visible: item.row.forwardedText.length > 0
                    spacing: 4
                    Icon {
                        name: "forward"
                        size: 14
                        color: item.quiet
                        mirrored: item.LayoutMirroring.enabled
                    }
                    Text {
                        text: item.row.forwardedText
                        textFormat: Text.PlainText
                        font.italic: true
                        font.pixelSize: 12
                        color: item.quiet
                    }
                }
                Rectangle {
                    objectName: "reply-preview-" + item.row.messageId
                    visible: item.row.hasReply
                    Layout.fillWidth: true
                    implicitHeight: reply.implicitHeight + 8
                    radius: 10
                    color: Tokens.page
                    Rectangle { width: 3; height: parent.height; color: Tokens.ink }
                    Column {
                        id: reply
                        x: 10
                        y: 4
                        width: parent.width - 14
                        Text {
                            visible: item.row.replyFound
                            text: item.row.replyAuthor
                            textFormat: Text.PlainText
                            font.weight: Font.Bold
                            color: Tokens.strong
                        }
                        Text {
                            width: parent.width
                            text: item.row.replyText
                            textFormat: Text.PlainText
                            font.italic: item.row.replyItalic
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            wrapMode: Text.Wrap
                            color: Tokens.muted
                        }
                    }
                }
                Loader {
                    active: item.row.animationCode.length > 0
                    visible: active
                    Layout.alignment: item.row.own ? Qt.AlignRight : Qt.AlignLeft
                    sourceComponent: AnimatedEmoji {
                        emoji: bubbleRow.body
                        code: bubbleRow.animationCode
                    }
                }
                Loader {
                    id: attachmentBody
                    active: item.attachmentView !== null
                    visible: active
                    Layout.alignment: item.row.own ? Qt.AlignRight : Qt.AlignLeft
                    sourceComponent: AttachmentView {
                        model: bubbleAttachment
                        messageId: bubbleRow.messageId
                        ink: bubbleInk
                        quiet: bubbleQuiet
                    }
                }
                Loader {
                    id: stickerBody
                    active: item.stickerView !== null
                    visible: active
                    Layout.alignment: item.row.own ? Qt.AlignRight : Qt.AlignLeft
                    sourceComponent: StickerMessageView {
                        model: bubbleSticker
                        messageId: bubbleRow.messageId
                    }
                }
                Text {
                    id: bodyText
                    objectName: item.row.emojiSize > 0 ? "big-emoji-" + item.row.messageId : ""
                    Layout.fillWidth: true
                    visible: item.row.animationCode.length === 0 && !attachmentBody.active && !stickerBody.active
                    text: item.row.body
                    // The start side in either direction, whatever script the text is in.
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: item.row.emojiSize > 0 ? item.row.emojiFont : plainFont.font
                    lineHeight: item.row.emojiSize > 0 ? 1.15 : 1.4
                    color: item.ink
                    // Emoji shown on their own have no fill to fade, so they fade themselves.
                    opacity: item.row.layout === "emoji" ? item.row.contentOpacity : 1
                }
                Text {
                    id: plainFont
                    visible: false
                    font.pixelSize: item.row.layout === "emoji" ? 64 : 16
                    font.italic: item.row.bodyItalic
                }
                Text {
                    id: metaText
                    visible: item.row.meta.length > 0
                    Layout.alignment: Qt.AlignRight
                    text: item.row.meta
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: item.quiet
                }
            }
        }

        Button {
            id: retryButton
            objectName: "retry-" + item.row.messageId
            visible: item.row.retry
            flat: true
            destructive: true
            icon.name: "warning"
            text: item.row.retryText
            onClicked: item.retried()
        }

        Flow {
            Layout.fillWidth: true
            layoutDirection: item.row.own ? Qt.RightToLeft : Qt.LeftToRight
            spacing: 4
            Repeater {
                model: item.row.reactions
                Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "reaction-" + item.row.messageId + "-" + index
                    width: Math.max(40, chip.implicitWidth + 16)
                    height: 32
                    radius: 16
                    color: modelData.mine ? Tokens.accentFill : Tokens.surface
                    border.color: modelData.mine ? Tokens.ink : Tokens.line
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Row {
                        id: chip
                        anchors.centerIn: parent
                        spacing: 4
                        Text {
                            text: modelData.emoji
                            font.pixelSize: 14
                            font.family: "Noto Color Emoji"
                            Accessible.ignored: true
                        }
                        Text {
                            text: modelData.countText
                            font.pixelSize: 14
                            color: modelData.mine ? Tokens.onAccentFill : Tokens.strong
                            Accessible.ignored: true
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: modelData.tappable
                        onClicked: item.reacted(index)
                    }
                }
            }
        }

        // A sent voice message's transcript line; it takes no space without an engine.
        Loader {
            id: transcript
            active: bubbleRow.transcriptLine
            visible: transcript.status === Loader.Ready && transcript.item.visible
            Layout.maximumWidth: item.maxWidth
            sourceComponent: VoiceTranscriptLine { messageId: bubbleRow.messageId }
        }
    }
}

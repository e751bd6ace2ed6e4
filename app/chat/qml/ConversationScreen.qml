import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// One conversation over its ConversationModel.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            color: Tokens.surface
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 8
                ToolButton {
                    objectName: "conversation-back"
                    visible: screen.model.backVisible
                    text: "‹"
                    ToolTip.text: screen.model.backTooltip
                    onClicked: screen.back()
                }
                GroupAvatar { visible: screen.model.isGroup; size: 42 }
                Avatar {
                    visible: !screen.model.isGroup
                    size: 42
                    initials: screen.model.avatarInitials
                    fill: screen.model.avatarFill
                    photo: screen.model.avatarPhoto
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.minimumHeight: 44
                    spacing: 2
                    Text {
                        objectName: "conversation-title"
                        Layout.fillWidth: true
                        text: screen.model.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Tokens.strong
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                    RowLayout {
                        spacing: 4
                        Text {
                            text: screen.model.subtitleIcon === "warning" ? "⚠" : "🔒"
                            font.pixelSize: 11
                        }
                        Text {
                            objectName: "conversation-shield"
                            visible: screen.model.shieldVisible
                            text: "🛡"
                            font.pixelSize: 11
                            Accessible.name: screen.model.shieldLabel
                        }
                        Text {
                            objectName: "conversation-timer"
                            visible: screen.model.timerVisible
                            text: "⏱"
                            font.pixelSize: 11
                            Accessible.name: screen.model.timerLabel
                        }
                        Text {
                            objectName: "conversation-subtitle"
                            Layout.fillWidth: true
                            text: screen.model.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: screen.model.subtitleError ? Tokens.danger : Tokens.muted
                            font.pixelSize: 12
                        }
                    }
                }
                Item { objectName: "call-controls"; implicitWidth: 0 }
                ToolButton {
                    objectName: "conversation-more"
                    visible: screen.model.moreVisible
                    text: "⋮"
                    ToolTip.text: screen.model.moreTooltip
                    onClicked: moreMenu.open()
                    Menu { id: moreMenu }
                }
            }
        }

        Rectangle {
            objectName: "safety-banner"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            visible: screen.model.bannerVisible
            color: "#FFE8A3"
            Text {
                anchors.fill: parent
                anchors.margins: 8
                text: "🛡 " + screen.model.bannerText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
        }
        Item { objectName: "pinned-bar"; Layout.fillWidth: true }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Wallpaper {
                objectName: "wallpaper"
                anchors.fill: parent
                shown: screen.model.hasWallpaper
                topColor: screen.model.wallpaperTop
                bottomColor: screen.model.wallpaperBottom
            }
            ListView {
                id: list
                objectName: "message-list"
                anchors.fill: parent
                verticalLayoutDirection: ListView.BottomToTop
                reuseItems: true
                cacheBuffer: 400
                clip: true
                model: screen.model.messages
                delegate: Item {
                    id: entry
                    required property var model
                    width: list.width
                    implicitHeight: entry.model.kind === "bubble" ? bubble.implicitHeight
                                                                  : notice.implicitHeight
                    Bubble {
                        id: bubble
                        width: parent.width
                        visible: entry.model.kind === "bubble"
                        row: entry.model
                        onLiked: screen.model.like(entry.model.messageId)
                        onHeld: screen.model.actions(entry.model.messageId)
                        onRetried: screen.model.retry(entry.model.messageId)
                        onReacted: (index) => screen.model.tapReaction(entry.model.messageId, index)
                    }
                    Notice {
                        id: notice
                        objectName: entry.model.kind === "notice" ? "notice-" + entry.model.messageId : ""
                        width: parent.width
                        visible: entry.model.kind === "notice"
                        text: entry.model.noticeText
                        icon: entry.model.noticeIcon
                    }
                }
            }
        }

        Text {
            objectName: "bottom-note"
            Layout.fillWidth: true
            Layout.margins: 12
            visible: screen.model.bottomNote.length > 0
            text: screen.model.bottomNote
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Tokens.muted
            font.pixelSize: 13
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            visible: screen.model.bottom === "blocked"
            Text {
                Layout.fillWidth: true
                text: screen.model.blockedText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: Tokens.strong
            }
            Button {
                objectName: "unblock"
                Layout.alignment: Qt.AlignHCenter
                text: screen.model.unblockText
                onClicked: screen.model.unblock()
            }
        }

        Item { objectName: "request-bar"; Layout.fillWidth: true }

        Rectangle {
            objectName: "context-bar"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            visible: screen.model.contextVisible
            color: Tokens.surface
            RowLayout {
                anchors.fill: parent
                anchors.margins: 8
                Text { text: screen.model.contextIcon === "edit" ? "✎" : "↩" }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        text: screen.model.contextTitle
                        textFormat: Text.PlainText
                        font.weight: Font.Bold
                        color: Tokens.ink
                    }
                    Text {
                        Layout.fillWidth: true
                        text: screen.model.contextText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Tokens.muted
                    }
                }
                ToolButton {
                    objectName: "context-bar-close"
                    text: "✕"
                    ToolTip.text: screen.model.contextCloseTooltip
                    onClicked: screen.model.closeContext()
                }
            }
        }

        Composer {
            Layout.fillWidth: true
            visible: screen.model.composerVisible
            model: screen.model.composer
        }
    }

    ToolTip {
        id: snack
        objectName: "snack"
        x: (screen.width - width) / 2
        y: screen.height - height - 96
        timeout: 4000
        text: screen.model.snack
    }
    Connections {
        target: screen.model
        function onSnackChanged() { snack.open() }
    }
}

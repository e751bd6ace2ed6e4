import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n
import Varnok.Media
import "qrc:/varnok/business"

// One conversation over its ConversationModel. A protected conversation asks the platform to
// keep it out of screen captures while it is open.
SecureScreen {
    id: screen
    required property QtObject model
    on: screen.model.protectedChat
    signal back()
    Component.onCompleted: screen.model.showIn(screen)

    Rectangle {
        anchors.fill: parent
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
                        icon.name: "back"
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
                        objectName: "conversation-title-area"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 44
                        spacing: 2
                        TapHandler { onTapped: screen.model.openSafety() }
                        Text {
                            objectName: "conversation-title"
                            Layout.fillWidth: true
                            text: screen.model.title
                            // Start side in either direction, whatever script the text is in.
                            horizontalAlignment: Text.AlignLeft
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Tokens.strong
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                        }
                        RowLayout {
                            spacing: 4
                            Icon {
                                name: screen.model.subtitleIcon === "warning" ? "warning" : "lock"
                                size: 14
                                color: screen.model.subtitleError ? Tokens.danger : Tokens.muted
                            }
                            Icon {
                                objectName: "conversation-shield"
                                visible: screen.model.shieldVisible
                                name: "shield"
                                size: 14
                                color: Tokens.muted
                                Accessible.name: screen.model.shieldLabel
                            }
                            Icon {
                                objectName: "conversation-timer"
                                visible: screen.model.timerVisible
                                name: "timer"
                                size: 14
                                color: Tokens.muted
                                Accessible.name: screen.model.timerLabel
                            }
                            Text {
                                objectName: "conversation-subtitle"
                                Layout.fillWidth: true
                                text: screen.model.subtitle
                                // Start side in either direction, whatever script the text is in.
                                horizontalAlignment: Text.AlignLeft
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: screen.model.subtitleError ? Tokens.danger : Tokens.muted
                                font.pixelSize: 12
                            }
                        }
                    }
                    Loader {
                        active: screen.model.customerMarks !== null
                                && screen.model.customerMarks.badgeShown
                        visible: active
                        sourceComponent: BusinessBadgeButton { model: screen.model.customerMarks }
                    }
                    RowLayout {
                        objectName: "call-controls"
                        spacing: 0
                        ToolButton {
                            objectName: "call-video"
                            visible: screen.model.callButtonsVisible
                            icon.name: "video"
                            ToolTip.text: screen.model.videoCallTooltip
                            ToolTip.visible: hovered
                            Accessible.name: screen.model.videoCallTooltip
                            onClicked: screen.model.call(true)
                        }
                        ToolButton {
                            objectName: "call-voice"
                            visible: screen.model.callButtonsVisible
                            icon.name: "call"
                            ToolTip.text: screen.model.voiceCallTooltip
                            ToolTip.visible: hovered
                            Accessible.name: screen.model.voiceCallTooltip
                            onClicked: screen.model.call(false)
                        }
                        ToolButton {
                            objectName: "group-call-video"
                            visible: screen.model.groupCallStartVisible
                            icon.name: "video"
                            ToolTip.text: screen.model.groupVideoTooltip
                            ToolTip.visible: hovered
                            Accessible.name: screen.model.groupVideoTooltip
                            onClicked: screen.model.startGroupCall(true)
                        }
                        ToolButton {
                            objectName: "group-call-voice"
                            visible: screen.model.groupCallStartVisible
                            icon.name: "call"
                            ToolTip.text: screen.model.groupVoiceTooltip
                            ToolTip.visible: hovered
                            Accessible.name: screen.model.groupVoiceTooltip
                            onClicked: screen.model.startGroupCall(false)
                        }
                        Button {
                            objectName: "group-call-join"
                            visible: screen.model.groupCallJoinVisible
                            highlighted: true
                            icon.name: screen.model.groupCallJoinVideo ? "video" : "call"
                            text: screen.model.joinText
                            ToolTip.text: screen.model.joinTooltip
                            ToolTip.visible: hovered
                            onClicked: screen.model.joinGroupCall()
                        }
                    }
                    ToolButton {
                        objectName: "conversation-more"
                        visible: screen.model.moreVisible
                        icon.name: "more"
                        ToolTip.text: screen.model.moreTooltip
                        ToolTip.visible: hovered
                        onClicked: moreMenu.open()
                        Menu {
                            id: moreMenu
                            Repeater {
                                model: screen.model.moreEntries
                                MenuItem {
                                    required property var modelData
                                    objectName: "more-" + modelData.key
                                    text: modelData.text
                                    destructive: modelData.destructive
                                    onTriggered: screen.model.choose(modelData.key)
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "safety-banner"
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                visible: screen.model.bannerVisible
                color: Tokens.warningFill
                TapHandler { onTapped: screen.model.compareSafety() }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 8
                    Icon { name: "shield"; size: 18; color: Tokens.onWarning }
                    Text {
                        Layout.fillWidth: true
                        text: screen.model.bannerText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Tokens.onWarning
                    }
                }
            }
            Rectangle {
                objectName: "pinned-bar"
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                visible: screen.model.pinnedVisible
                color: Tokens.surface
                Accessible.name: screen.model.pinnedLabel
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 8
                    Icon { name: "pin"; size: 18; color: Tokens.ink }
                    Text {
                        objectName: "pinned-text"
                        Layout.fillWidth: true
                        text: screen.model.pinnedText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Tokens.strong
                        font.pixelSize: 13
                    }
                    Text {
                        objectName: "pinned-more"
                        text: screen.model.pinnedMore
                        textFormat: Text.PlainText
                        color: Tokens.muted
                        font.pixelSize: 13
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: pinnedSheet.open()
                }
            }

            Loader {
                objectName: "business-bar"
                Layout.fillWidth: true
                active: screen.model.casePanel !== null && screen.model.casePanel.shown
                visible: active
                sourceComponent: CasePanel { model: screen.model.casePanel }
            }
            Loader {
                Layout.fillWidth: true
                active: screen.model.customerMarks !== null
                        && screen.model.customerMarks.noticeShown
                visible: active
                sourceComponent: BusinessNotice { model: screen.model.customerMarks }
            }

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
                        // A row out of view lets its player go; it starts idle when shown again.
                        ListView.onPooled: screen.model.releaseAttachmentView(entry.model.messageId)
                        implicitHeight: entry.model.kind === "bubble" ? bubble.implicitHeight
                                                                      : notice.implicitHeight
                        SwipeActions {
                            id: bubble
                            width: parent.width
                            visible: entry.model.kind === "bubble"
                            row: entry.model
                            rightToLeft: L10n.rightToLeft
                            replyLabel: screen.model.replyLabel
                            forwardLabel: screen.model.forwardLabel
                            likeLabel: screen.model.likeLabel
                            onReplied: screen.model.replyTo(entry.model.messageId)
                            onForwarded: screen.model.forward(entry.model.messageId)
                            onLiked: screen.model.like(entry.model.messageId)
                            onHeld: screen.model.actions(entry.model.messageId)
                            Bubble {
                                width: bubble.width
                                row: entry.model
                                attachmentView: entry.model.kind === "bubble"
                                    ? screen.model.attachmentView(entry.model.messageId) : null
                                stickerView: entry.model.bodyKind === "sticker" || entry.model.bodyKind === "gif"
                                    ? screen.model.stickerView(entry.model.messageId) : null
                                automaticLabel: screen.model.customerMarks !== null
                                    && screen.model.customerMarks.automaticText !== ""
                                    && screen.model.customerMarks.automatic(entry.model.messageId)
                                    ? screen.model.customerMarks.automaticText : ""
                                onRetried: screen.model.retry(entry.model.messageId)
                                onReacted: (index) => screen.model.tapReaction(entry.model.messageId, index)
                            }
                        }
                        Notice {
                            id: notice
                            objectName: entry.model.kind === "notice" ? "notice-" + entry.model.messageId : ""
                            width: parent.width
                            visible: entry.model.kind === "notice"
                            text: entry.model.noticeText
                            icon: entry.model.noticeIcon
                            action: entry.model.noticeAction
                            onActed: screen.model.joinGroupCall()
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

            ColumnLayout {
                objectName: "request-bar"
                Layout.fillWidth: true
                Layout.margins: 12
                visible: screen.model.requestBarVisible
                spacing: 6
                Text {
                    objectName: "request-name"
                    Layout.alignment: Qt.AlignHCenter
                    text: screen.model.requestName
                    textFormat: Text.PlainText
                    color: Tokens.strong
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "request-phone"
                    Layout.alignment: Qt.AlignHCenter
                    visible: screen.model.requestPhone.length > 0
                    text: screen.model.requestPhone
                    textFormat: Text.PlainText
                    color: Tokens.muted
                    font.pixelSize: 12
                }
                Text {
                    Layout.fillWidth: true
                    text: screen.model.requestHint
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Tokens.muted
                    font.pixelSize: 12
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    Button {
                        objectName: "request-add"
                        highlighted: true
                        text: screen.model.requestAddText
                        onClicked: screen.model.acceptRequest()
                    }
                    Button {
                        objectName: "request-block"
                        flat: true
                        text: screen.model.blockText
                        onClicked: screen.model.blockRequest()
                    }
                    Button {
                        objectName: "request-spam"
                        flat: true
                        text: screen.model.reportSpamText
                        destructive: true
                        onClicked: screen.model.reportSpam()
                    }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    Button {
                        objectName: "request-delete"
                        flat: true
                        text: screen.model.deleteText
                        onClicked: screen.model.deleteRequest(true)
                    }
                    Button {
                        objectName: "request-report-other"
                        flat: true
                        text: screen.model.reportOtherText
                        onClicked: screen.model.blockAndReport()
                    }
                }
            }

            Rectangle {
                objectName: "context-bar"
                Layout.fillWidth: true
                Layout.preferredHeight: 52
                visible: screen.model.contextVisible
                color: Tokens.surface
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 8
                    Icon {
                        name: screen.model.contextIcon === "edit" ? "edit" : "reply"
                        color: Tokens.ink
                        mirrored: screen.LayoutMirroring.enabled
                    }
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
                        icon.name: "close"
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

            // Only a chat with an expression store has the panel.
            Loader {
                Layout.fillWidth: true
                Layout.preferredHeight: item ? item.implicitHeight : 0
                active: screen.model.expressionPanel !== null
                visible: active && screen.model.panelVisible
                sourceComponent: ExpressionPanel { panel: screen.model.expressionPanel }
            }

            Loader {
                id: voiceBar
                Layout.fillWidth: true
                readonly property bool shown: screen.model.voiceBar !== null
                visible: shown
                // Handed over once at creation: the bar goes with the loader before its model is
                // deleted.
                function follow() {
                    if (shown)
                        setSource("VoiceRecordBar.qml", { "model": screen.model.voiceBar })
                    else
                        source = ""
                }
                onShownChanged: follow()
                Component.onCompleted: follow()
            }
        }

        Connections {
            target: screen.model
            function onDeleteRequestAsked() { deleteDialog.open() }
            function onTimerDialogAsked() { timerDialog.open() }
            function onBlockDialogAsked() { blockDialog.open() }
            function onCloseRequested() { screen.back() }
            function onDialogAsked(kind, model) {
                if (kind === "messageActions") {
                    actionsSheet.sheet = model
                    actionsSheet.open()
                } else if (kind === "deleteMessage") {
                    deleteMessageDialog.model = model
                    deleteMessageDialog.open()
                } else if (kind === "forward") {
                    forwardSheet.chooser = model
                    forwardSheet.open()
                } else if (kind === "report") {
                    reportDialog.model = model
                    reportDialog.open()
                }
            }
        }

        // The video-note recorder takes the whole window while it is open.
        Popup {
            id: noteRecorderLayer
            objectName: "note-recorder-layer"
            parent: Overlay.overlay
            x: 0
            y: 0
            width: parent ? parent.width : 0
            height: parent ? parent.height : 0
            padding: 0
            topPadding: 0
            modal: true
            closePolicy: Popup.CloseOnEscape
            background: Item {}
            visible: screen.model.noteRecorder !== null
            onClosed: screen.model.closeVideoNote()
            contentItem: Loader {
                active: screen.model.noteRecorder !== null
                sourceComponent: VideoNoteRecorder {
                    model: screen.model.noteRecorder
                    onCloseRequested: screen.model.closeVideoNote()
                }
            }
        }

        MessageActionsSheet { id: actionsSheet }
        DeleteDialog { id: deleteMessageDialog }
        ForwardSheet { id: forwardSheet }
        ReportDialog { id: reportDialog }

        Popup {
            id: pinnedSheet
            objectName: "pinned-sheet"
            parent: Overlay.overlay
            width: parent ? parent.width : 0
            y: parent ? parent.height - height : 0
            modal: true
            padding: 16
            contentItem: ColumnLayout {
                spacing: 8
                Text {
                    text: screen.model.pinnedTitle
                    textFormat: Text.PlainText
                    color: Tokens.strong
                    font.pixelSize: 16
                    font.weight: Font.Bold
                }
                Repeater {
                    model: screen.model.pinnedRows
                    RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Icon { name: "pin"; size: 18; color: Tokens.ink }
                        Text {
                            Layout.fillWidth: true
                            text: modelData.text
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: Tokens.strong
                        }
                        ToolButton {
                            objectName: "unpin-" + modelData.messageId
                            visible: modelData.unpinnable
                            icon.name: "close"
                            ToolTip.text: screen.model.unpinTooltip
                            ToolTip.visible: hovered
                            onClicked: {
                                pinnedSheet.close()
                                screen.model.unpin(modelData.messageId)
                            }
                        }
                    }
                }
            }
        }

        Dialog {
            id: deleteDialog
            width: 440
            objectName: "delete-request-dialog"
            parent: Overlay.overlay
            anchors.centerIn: parent
            modal: true
            title: screen.model.deleteRequestTitle
            contentItem: Label {
                text: screen.model.deleteRequestBody
                wrapMode: Text.WordWrap
            }
            footer: DialogButtonBox {
                Button {
                    text: screen.model.cancelText
                    flat: true
                    DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                }
                Button {
                    objectName: "delete-request-confirm"
                    text: screen.model.deleteText
                    highlighted: true
                    destructive: true
                    DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                }
            }
            onAccepted: screen.model.deleteRequest(false)
        }

        Dialog {
            id: blockDialog
            width: 440
            objectName: "block-dialog"
            parent: Overlay.overlay
            anchors.centerIn: parent
            modal: true
            title: screen.model.blockDialogTitle
            contentItem: Label {
                text: screen.model.blockDialogBody
                wrapMode: Text.WordWrap
            }
            footer: DialogButtonBox {
                Button {
                    text: screen.model.cancelText
                    flat: true
                    DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                }
                Button {
                    objectName: "block-confirm"
                    text: screen.model.blockText
                    highlighted: true
                    destructive: true
                    DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                }
            }
            onAccepted: screen.model.confirmBlock()
        }

        Dialog {
            id: timerDialog
            width: 440
            objectName: "timer-dialog"
            parent: Overlay.overlay
            anchors.centerIn: parent
            modal: true
            title: screen.model.timerTitle
            contentItem: ColumnLayout {
                spacing: 4
                Label {
                    Layout.fillWidth: true
                    text: screen.model.timerExplain
                    wrapMode: Text.WordWrap
                }
                Label {
                    Layout.fillWidth: true
                    visible: screen.model.timerAdminsOnly.length > 0
                    text: screen.model.timerAdminsOnly
                    wrapMode: Text.WordWrap
                    color: Tokens.muted
                }
                Repeater {
                    model: screen.model.timerRows
                    ItemDelegate {
                        required property var modelData
                        objectName: "timer-" + modelData.seconds
                        Layout.fillWidth: true
                        enabled: modelData.enabled
                        highlighted: modelData.selected
                        icon.name: modelData.selected ? "check" : ""
                        text: modelData.label
                        onClicked: {
                            timerDialog.close()
                            screen.model.chooseTimer(modelData.seconds)
                        }
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The input row over a ComposerModel.
Rectangle {
    id: composer
    required property QtObject model
    implicitHeight: row.implicitHeight + 16
    color: Tokens.surface

    Rectangle { width: parent.width; height: 1; color: Tokens.line }

    Connections {
        target: composer.model
        function onTextReplaced(text, cursor) {
            field.text = text
            field.cursorPosition = cursor
        }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        ToolButton {
            objectName: "composer-attach"
            visible: composer.model.attachVisible
            icon.name: "add"
            ToolTip.text: composer.model.attachTooltip
            onClicked: composer.model.tapAttach()
        }
        ToolButton {
            objectName: "composer-panel-toggle"
            visible: composer.model.panelToggleVisible
            icon.name: composer.model.panelToggleIcon === "keyboard" ? "keyboard" : "emoji"
            ToolTip.text: composer.model.panelToggleTooltip
            onClicked: composer.model.tapPanelToggle()
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.maximumHeight: 5 * 22 + 16
            TextArea {
                id: field
                objectName: "composer-field"
                placeholderText: composer.model.hint
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                onTextChanged: composer.model.edit(text)
                onCursorPositionChanged: composer.model.select(selectionStart, selectionEnd)
                onPressed: composer.model.tapField()
                Keys.onReturnPressed: (event) => {
                    if (event.modifiers & Qt.ShiftModifier) event.accepted = false
                    else composer.model.submit()
                }
            }
        }
        RoundButton {
            id: sendButton
            objectName: "composer-send"
            visible: composer.model.showSend
            enabled: composer.model.sendEnabled
            icon.name: "send"
            // The arrow points to the end side.
            LayoutMirroring.enabled: composer.model.sendMirrored
            ToolTip.text: composer.model.sendTooltip
            onClicked: composer.model.submit()
        }
        ToolButton {
            objectName: "composer-video-note"
            visible: composer.model.showRecord
            enabled: composer.model.videoNoteEnabled
            icon.name: "video-note"
            ToolTip.text: composer.model.videoNoteTooltip
            onClicked: composer.model.tapVideoNote()
        }
        RoundButton {
            objectName: "composer-voice"
            visible: composer.model.showRecord
            icon.name: "mic"
            ToolTip.text: composer.model.voiceTooltip
            onClicked: composer.model.tapVoice()
        }
    }
}

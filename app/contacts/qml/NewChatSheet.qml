import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The sheet that takes an exact username or an account id.
Rectangle {
    id: sheet
    required property QtObject model
    color: Tokens.surface
    radius: 28
    implicitHeight: content.implicitHeight + 48

    Connections {
        target: sheet.model
        function onChanged() {
            if (field.text !== sheet.model.text) field.text = sheet.model.text
        }
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        anchors.bottomMargin: 24
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: sheet.model.title
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.Bold
                color: Tokens.strong
            }
            Button {
                objectName: "new-chat-sheet-close"
                flat: true
                text: sheet.model.closeText
                onClicked: sheet.model.close()
            }
        }
        Text { text: sheet.model.fieldLabel; textFormat: Text.PlainText; color: Tokens.muted }
        TextField {
            id: field
            objectName: "new-chat-sheet-field"
            Layout.fillWidth: true
            placeholderText: sheet.model.fieldHint
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onTextChanged: sheet.model.setText(text)
            onAccepted: sheet.model.start()
        }
        Text {
            visible: sheet.model.error.length > 0
            text: sheet.model.error
            textFormat: Text.PlainText
            color: Tokens.danger
        }
        Text {
            Layout.fillWidth: true
            text: sheet.model.help
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Tokens.muted
        }
        Button {
            objectName: "new-chat-sheet-mode"
            visible: sheet.model.modeVisible
            flat: true
            text: sheet.model.modeText
            onClicked: sheet.model.switchMode()
        }
        Button {
            objectName: "new-chat-sheet-start"
            Layout.fillWidth: true
            Layout.preferredHeight: 54
            enabled: sheet.model.startEnabled
            text: sheet.model.startText
            onClicked: sheet.model.start()
        }
    }
}

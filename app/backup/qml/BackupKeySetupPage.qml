import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/settings"

// Protecting a backup: a password, or a generated 64-digit key written down.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backLabel

    component SmallText: Text {
        width: parent ? parent.width : implicitWidth
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        color: Tokens.muted
        font.pixelSize: 13
    }
    component Gap: Item { width: 1 }

    Gap { height: 8 }
    Rectangle {
        width: parent.width
        implicitHeight: warningRow.implicitHeight + 28
        radius: 14
        color: Tokens.surface
        Row {
            id: warningRow
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 10
            Icon { name: "warning"; size: 22; color: Tokens.destructive }
            Text {
                objectName: "backup-warning"
                width: warningRow.width - 32
                text: page.model.warning
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.strong
                font.pixelSize: 14
            }
        }
    }
    Gap { height: 24 }

    // --- password view ---
    Column {
        width: parent.width
        visible: !page.model.codeShown
        SettingsLabel { text: page.model.passwordLabel }
        TextField {
            id: password
            objectName: "backup-password"
            width: parent.width
            echoMode: TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase
                              | Qt.ImhHiddenText
            Accessible.name: page.model.passwordLabel
            onTextChanged: page.model.setPassword(text)
        }
        SmallText {
            objectName: "backup-password-error"
            visible: page.model.passwordError.length > 0
            text: page.model.passwordError
            color: Tokens.destructive
        }
        Gap { height: 8 }
        Column {
            objectName: "backup-strength"
            width: parent.width
            visible: page.model.strengthShown
            spacing: 4
            ProgressBar {
                id: bar
                width: parent.width
                value: page.model.strengthFill
                background: Rectangle { implicitHeight: 4; radius: 2; color: Tokens.line }
                contentItem: Item {
                    implicitHeight: 4
                    Rectangle {
                        width: bar.visualPosition * parent.width
                        height: parent.height
                        radius: 2
                        color: page.model.strengthColour
                    }
                }
            }
            SmallText { text: page.model.strengthText }
        }
        Gap { height: 8 }
        SettingsLabel { text: page.model.repeatLabel }
        TextField {
            id: repeat
            objectName: "backup-password-again"
            width: parent.width
            echoMode: TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase
                              | Qt.ImhHiddenText
            Accessible.name: page.model.repeatLabel
            onTextChanged: page.model.setRepeat(text)
            onAccepted: page.model.submitPassword()
        }
        SmallText {
            objectName: "backup-password-again-error"
            visible: page.model.repeatError.length > 0
            text: page.model.repeatError
            color: Tokens.destructive
        }
        Gap { height: 24 }
        BackupFilledButton {
            objectName: "backup-password-continue"
            text: page.model.continueLabel
            onClicked: page.model.submitPassword()
        }
        Gap { height: 8 }
        Button {
            objectName: "backup-use-key"
            flat: true
            text: page.model.useKeyLabel
            onClicked: page.model.useCode()
        }
        SmallText { text: page.model.useKeyHint }
    }

    // --- code view ---
    Column {
        width: parent.width
        visible: page.model.codeShown
        Text {
            width: parent.width
            text: page.model.keyTitle
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Tokens.strong
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Gap { height: 8 }
        SmallText { text: page.model.keyShownOnce }
        Gap { height: 16 }
        Rectangle {
            width: parent.width
            implicitHeight: code.implicitHeight + 32
            radius: 14
            color: Tokens.surface
            // Digits read left to right in every language.
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            TextEdit {
                id: code
                objectName: "backup-code"
                x: 16
                y: 16
                width: parent.width - 32
                text: page.model.codeText
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                horizontalAlignment: TextEdit.AlignHCenter
                color: Tokens.strong
                selectionColor: Qt.alpha(Tokens.ink, 0.3)
                // Selectable, so a TextEdit: Qt 6.4 gives it no line height and no tabular
                // figures, so it keeps the body font's spacing.
                font.pixelSize: 18
            }
        }
        Gap { height: 16 }
        CheckBox {
            objectName: "backup-written"
            width: parent.width
            leftPadding: 0
            rightPadding: 0
            text: page.model.writtenLabel
            checked: page.model.written
            onToggled: page.model.setWritten(checked)
        }
        Gap { height: 16 }
        BackupFilledButton {
            objectName: "backup-code-continue"
            enabled: page.model.codeContinueEnabled
            text: page.model.continueLabel
            onClicked: page.model.continueWithCode()
        }
        Gap { height: 8 }
        Button {
            objectName: "backup-use-password"
            flat: true
            text: page.model.usePasswordLabel
            onClicked: page.model.usePassword()
        }
    }

    Component.onDestruction: {
        password.text = ""
        repeat.text = ""
    }
}

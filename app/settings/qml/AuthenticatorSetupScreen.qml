import QtQuick
import QtQuick.Controls
import Varnok

// Turning the authenticator app on: open it with the setup address or type the key, then the
// code it shows.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.labels.title
    backLabel: page.model.labels.back
    onBack: page.model.back()

    Column {
        width: parent.width
        spacing: 16

        Label {
            width: parent.width
            text: page.model.labels.step1
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.strong
        }
        Button {
            objectName: "authenticator-open-app"
            highlighted: true
            icon.name: "open-external"
            text: page.model.labels.openApp
            onClicked: page.model.openApp()
        }
        Label {
            width: parent.width
            text: page.model.labels.manual
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.muted
        }
        Rectangle {
            width: parent.width
            height: Math.max(56, key.implicitHeight + 24)
            radius: 14
            color: Tokens.surface
            TextEdit {
                id: key
                objectName: "authenticator-key"
                anchors.left: parent.left
                anchors.right: copy.left
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                text: page.model.key
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Tokens.strong
                font.family: "monospace"
                font.pixelSize: 17
            }
            ToolButton {
                id: copy
                objectName: "authenticator-copy"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: page.model.labels.copy
                ToolTip.visible: hovered
                ToolTip.text: page.model.labels.copy
                contentItem: Icon { name: "copy"; size: 22; color: Tokens.ink }
                onClicked: page.model.copyKey()
            }
        }
        Label {
            width: parent.width
            text: page.model.labels.step2
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.strong
        }
        TextField {
            id: field
            objectName: "authenticator-code"
            width: Math.min(parent.width, 320)
            text: page.model.field
            error: page.model.error.length > 0
            placeholderText: page.model.labels.hint
            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
            maximumLength: 6
            onTextEdited: page.model.setField(field.text)
            onAccepted: page.model.confirm()
        }
        Label {
            objectName: "authenticator-error"
            width: parent.width
            visible: page.model.error.length > 0
            text: page.model.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.danger
        }
        Button {
            objectName: "authenticator-confirm"
            highlighted: true
            enabled: page.model.canConfirm
            text: page.model.labels.confirm
            onClicked: page.model.confirm()
        }
    }
}

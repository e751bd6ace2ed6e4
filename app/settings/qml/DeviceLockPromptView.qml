import QtQuick
import QtQuick.Controls
import Varnok

// The device owner's password prompt: above the lock cover and every other popup.
Popup {
    id: popup
    required property QtObject prompt
    objectName: "device-lock-prompt"
    parent: Overlay.overlay
    z: 100001
    modal: true
    // Over the opaque cover a dimmer adds nothing.
    dim: false
    closePolicy: Popup.NoAutoClose
    visible: popup.prompt.asking
    anchors.centerIn: parent
    width: parent ? Math.min(400, parent.width - 48) : 400
    padding: 24
    onOpened: field.forceActiveFocus()
    onClosed: field.clear()

    background: Rectangle {
        radius: 16
        color: Tokens.surface
    }

    contentItem: Column {
        spacing: 14

        Text {
            width: parent.width
            text: popup.prompt.reason
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.strong
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }

        TextField {
            id: field
            objectName: "device-lock-field"
            width: parent.width
            echoMode: TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                | Qt.ImhNoAutoUppercase
            placeholderText: popup.prompt.fieldLabel
            enabled: popup.prompt.okEnabled
            onAccepted: ok.clicked()
        }

        Text {
            objectName: "device-lock-error"
            width: parent.width
            visible: popup.prompt.errorShown
            text: popup.prompt.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.danger
            font.pixelSize: 13
        }

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: popup.prompt.busy
            running: visible
            implicitWidth: 32
            implicitHeight: 32
        }

        Row {
            anchors.right: parent.right
            spacing: 8

            Button {
                objectName: "device-lock-cancel"
                flat: true
                text: popup.prompt.cancelText
                onClicked: popup.prompt.cancel()
            }
            Button {
                id: ok
                objectName: "device-lock-ok"
                text: popup.prompt.okText
                enabled: popup.prompt.okEnabled
                onClicked: {
                    popup.prompt.submit(field.text)
                    field.clear()
                }
            }
        }
    }
}

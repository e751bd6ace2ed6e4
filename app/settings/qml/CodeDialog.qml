import QtQuick
import QtQuick.Controls
import Varnok

// Asks for a six-digit code; confirm takes it only once six digits are typed.
Dialog {
    id: dialog
    required property QtObject model
    objectName: "code-dialog"
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 420, 420)
    modal: true
    visible: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onRejected: dialog.model.cancel()
    onOpened: field.forceActiveFocus()

    contentItem: Column {
        spacing: 14
        Label {
            width: parent.width
            text: dialog.model.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Tokens.strong
        }
        Label {
            width: parent.width
            text: dialog.model.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.strong
        }
        TextField {
            id: field
            objectName: "code-dialog-field"
            width: parent.width
            text: dialog.model.field
            placeholderText: dialog.model.hint
            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
            maximumLength: 6
            focus: true
            onTextEdited: dialog.model.setField(field.text)
            onAccepted: dialog.model.confirm()
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "code-dialog-cancel"
            text: dialog.model.cancelText
            flat: true
            onClicked: dialog.model.cancel()
        }
        Button {
            objectName: "code-dialog-confirm"
            text: dialog.model.confirmText
            highlighted: true
            onClicked: dialog.model.confirm()
        }
    }
}

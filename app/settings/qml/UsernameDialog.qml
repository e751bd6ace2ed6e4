import QtQuick
import QtQuick.Controls
import Varnok

// The username behind "@", its refusal under the field, and the hint.
Dialog {
    id: dialog
    required property QtObject model
    objectName: "username-dialog"
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 440, 440)
    modal: true
    visible: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onRejected: dialog.model.cancel()
    onOpened: field.forceActiveFocus()

    contentItem: Column {
        spacing: 8
        Label {
            width: parent.width
            text: dialog.model.title
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Tokens.strong
        }
        Row {
            width: parent.width
            spacing: 6
            Label {
                id: prefix
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.model.prefix
                textFormat: Text.PlainText
                font.pixelSize: 16
                color: Tokens.muted
            }
            TextField {
                id: field
                objectName: "username-field"
                width: parent.width - prefix.width - 6
                text: dialog.model.field
                error: dialog.model.error.length > 0
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                focus: true
                onTextEdited: dialog.model.setField(field.text)
                onAccepted: dialog.model.save()
            }
        }
        Label {
            objectName: "username-error"
            width: parent.width
            visible: dialog.model.error.length > 0
            text: dialog.model.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: Tokens.danger
        }
        Label {
            width: parent.width
            text: dialog.model.hint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Tokens.muted
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "username-cancel"
            text: dialog.model.cancelText
            flat: true
            onClicked: dialog.model.cancel()
        }
        Button {
            objectName: "username-save"
            text: dialog.model.saveText
            highlighted: true
            enabled: !dialog.model.busy
            onClicked: dialog.model.save()
        }
    }
}

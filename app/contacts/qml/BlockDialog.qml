import QtQuick
import QtQuick.Controls
import Varnok

// Asks before blocking; only the filled button blocks.
Dialog {
    id: dialog
    required property QtObject model
    objectName: "block-dialog"
    width: 440
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: model.blockDialogTitle
    contentItem: Label {
        text: dialog.model.blockDialogBody
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
    }
    footer: DialogButtonBox {
        Button {
            objectName: "block-cancel"
            text: dialog.model.cancelText
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "block-confirm"
            text: dialog.model.blockConfirmText
            highlighted: true
            destructive: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: dialog.model.confirmBlock()
}

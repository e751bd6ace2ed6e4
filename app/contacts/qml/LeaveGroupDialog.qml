import QtQuick
import QtQuick.Controls
import Varnok

// Asks before leaving; only the filled button leaves.
Dialog {
    id: dialog
    required property QtObject model
    objectName: "leave-dialog"
    width: 440
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: model.leaveTitle
    contentItem: Label {
        text: dialog.model.leaveBody
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
    }
    footer: DialogButtonBox {
        Button {
            objectName: "leave-cancel"
            text: dialog.model.cancelText
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "leave-confirm"
            text: dialog.model.leaveConfirmText
            highlighted: true
            destructive: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: dialog.model.confirmLeave()
}

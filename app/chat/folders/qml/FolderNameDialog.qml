import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The folder name dialog over its FolderNameDialogModel; opens at once, goes when answered.
Dialog {
    id: dialog
    required property QtObject model
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: model.title
    onRejected: model.cancel()
    onOpened: field.forceActiveFocus()

    contentItem: Column {
        spacing: 6
        Label { text: dialog.model.label; color: Tokens.muted }
        TextField {
            id: field
            objectName: "folder-name"
            width: parent.width
            placeholderText: dialog.model.label
            Accessible.name: dialog.model.label
            text: dialog.model.initial
            maximumLength: dialog.model.maxLength
            onAccepted: dialog.model.save(text)
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "folder-name-cancel"
            text: dialog.model.cancelText
            flat: true
            onClicked: dialog.model.cancel()
        }
        Button {
            objectName: "folder-name-save"
            text: dialog.model.saveText
            onClicked: dialog.model.save(field.text)
        }
    }
}

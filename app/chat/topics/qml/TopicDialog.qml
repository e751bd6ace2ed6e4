import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The topic dialog over its TopicDialogModel; it opens at once and the editor drops it when the
// model answers.
Dialog {
    id: dialog
    required property QtObject model
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: model.title
    onRejected: model.finish(false, iconField.text, nameField.text)
    Component.onCompleted: open()
    onOpened: nameField.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 12
        Label { text: dialog.model.iconLabel; color: Tokens.muted }
        TextField {
            id: iconField
            objectName: "topic-icon"
            Layout.fillWidth: true
            placeholderText: dialog.model.iconLabel
            Accessible.name: dialog.model.iconLabel
            text: dialog.model.icon
            maximumLength: dialog.model.iconLimit
        }
        Label { text: dialog.model.nameLabel; color: Tokens.muted }
        TextField {
            id: nameField
            objectName: "topic-name"
            Layout.fillWidth: true
            placeholderText: dialog.model.nameLabel
            Accessible.name: dialog.model.nameLabel
            text: dialog.model.name
            maximumLength: dialog.model.nameLimit
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "topic-cancel"
            text: dialog.model.cancelText
            flat: true
            onClicked: dialog.model.finish(false, iconField.text, nameField.text)
        }
        Button {
            objectName: "topic-ok"
            text: dialog.model.saveText
            onClicked: dialog.model.finish(true, iconField.text, nameField.text)
        }
    }
}

import QtQuick
import QtQuick.Controls
import Varnok

// The group's new name; blank text changes nothing.
Dialog {
    id: dialog
    required property QtObject model
    objectName: "rename-dialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
    modal: true
    title: model.renameTitle
    onAboutToShow: field.text = dialog.model.renameInitial
    onOpened: field.forceActiveFocus()

    contentItem: TextField {
        id: field
        objectName: "rename-field"
        placeholderText: dialog.model.renameTitle
        Accessible.name: dialog.model.renameTitle
        maximumLength: dialog.model.renameLimit
        onAccepted: save.clicked()
    }
    footer: DialogButtonBox {
        Button {
            objectName: "rename-cancel"
            text: dialog.model.cancelText
            flat: true
            onClicked: dialog.close()
        }
        Button {
            id: save
            objectName: "rename-save"
            text: dialog.model.saveText
            onClicked: {
                dialog.close()
                dialog.model.rename(field.text)
            }
        }
    }
}

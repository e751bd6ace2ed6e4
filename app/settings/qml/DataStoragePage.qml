import QtQuick
import QtQuick.Controls
import Varnok

// Data and storage: the photo switch, and with an engine the saved attachments and their clearing.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backLabel
    Component.onCompleted: page.model.show()

    SettingsGroup {
        SettingsSwitch {
            objectName: "auto-photos"
            title: page.model.labels.autoPhotos
            hint: page.model.labels.autoPhotosHint
            checked: page.model.autoPhotos
            onToggled: value => page.model.setAutoPhotos(value)
        }
    }
    Item { width: 1; height: 16; visible: page.model.hasEngine }
    SettingsGroup {
        visible: page.model.hasEngine
        SettingsTile {
            objectName: "saved-attachments"
            icon: "folder"
            title: page.model.labels.saved
            subtitle: page.model.labels.savedHint
            value: page.model.sizeText
        }
        SettingsTile {
            objectName: "clear-attachments"
            icon: "delete_sweep"
            title: page.model.labels.clear
            iconColour: Tokens.destructive
            titleColour: Tokens.destructive
            onClicked: page.model.clear()
        }
    }

    SettingsConfirm {
        objectName: "clear-attachments-dialog"
        parent: Overlay.overlay
        shown: page.model.confirming
        title: page.model.labels.clear
        text: page.model.labels.confirmText
        cancelLabel: page.model.labels.cancel
        confirmLabel: page.model.labels.confirmYes
        confirmKey: "clear-attachments-confirm"
        onAnswered: yes => page.model.answer(yes)
    }
}

import QtQuick
import QtQuick.Controls
import Varnok

// Every device signed in to the account: phones, then the linked computers and the link row.
// Any device but this one can be signed out or unlinked.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backLabel
    backKey: "devices-back"

    component DeviceTile: SettingsTile {
        id: row
        required property var modelData
        objectName: modelData.key
        drawn: true
        icon: modelData.icon
        iconColour: modelData.current ? Tokens.confirm : Tokens.ink
        title: modelData.title
        subtitle: modelData.subtitle
        chevron: false
        trailing: Button {
            objectName: row.modelData.signOutKey
            visible: row.modelData.signOutKey.length > 0
            flat: true
            destructive: true
            text: row.modelData.signOutText
            onClicked: page.model.signOut(row.modelData.id)
        }
    }

    SettingsNote { text: page.model.labels.hint }

    Item {
        width: parent.width
        height: 72
        visible: page.model.state === "loading"
        BusyIndicator { anchors.centerIn: parent; running: parent.visible }
    }

    Column {
        width: parent.width
        visible: page.model.state === "failed"
        spacing: 4
        Label {
            x: 8
            text: page.model.labels.loadFailed
            textFormat: Text.PlainText
            color: Tokens.muted
        }
        Button {
            objectName: "devices-retry"
            flat: true
            text: page.model.labels.retry
            onClicked: page.model.retry()
        }
    }

    Column {
        width: parent.width
        visible: page.model.state === "loaded"

        SettingsGroup {
            visible: page.model.phones.length > 0
            Repeater {
                model: page.model.phones
                DeviceTile {}
            }
        }
        SettingsSection { title: page.model.labels.linkedComputers }
        SettingsNote { text: page.model.labels.linkedComputersHint }
        SettingsGroup {
            Repeater {
                model: page.model.computers
                DeviceTile {}
            }
            SettingsTile {
                objectName: "link-computer"
                visible: page.model.showLink
                drawn: true
                icon: "qr-scan"
                iconColour: Tokens.brand
                title: page.model.labels.linkComputer
                onClicked: page.model.link()
            }
        }
    }

    SettingsConfirm {
        parent: Overlay.overlay
        shown: page.model.confirmShown
        text: page.model.confirmText
        cancelLabel: page.model.labels.cancel
        confirmLabel: page.model.confirmButton
        confirmKey: "device-signout-confirm"
        onAnswered: (yes) => page.model.answer(yes)
    }
}

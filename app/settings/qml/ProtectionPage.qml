import QtQuick
import QtQuick.Controls
import Varnok

// Extra protection: the intro, the three recovery rows by load state, and the app lock switch,
// which works whatever the load did.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backLabel

    Rectangle {
        objectName: "protection-intro"
        width: parent.width
        height: intro.implicitHeight + 32
        radius: 18
        color: Tokens.surface
        Icon {
            id: shield
            x: 16
            y: 16
            name: "shield"
            size: 28
            color: Tokens.ink
        }
        Text {
            id: intro
            anchors.left: shield.right
            anchors.right: parent.right
            anchors.leftMargin: 14
            anchors.rightMargin: 16
            y: 16
            text: page.model.labels.intro
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            color: Tokens.strong
            font.pixelSize: 14
        }
    }
    Item { width: 1; height: 16 }

    Item {
        width: parent.width
        height: 72
        visible: page.model.state === "loading"
        BusyIndicator { anchors.centerIn: parent; running: parent.visible }
    }
    Button {
        objectName: "protection-retry"
        visible: page.model.state === "failed"
        flat: true
        text: page.model.labels.loadFailed
        onClicked: page.model.retry()
    }
    SettingsGroup {
        visible: page.model.state === "loaded"
        SettingsTile {
            objectName: "protection-authenticator-row"
            drawn: true
            icon: "lock"
            title: page.model.labels.authenticator
            subtitle: page.model.authenticatorSubtitle
            chevron: false
            trailing: Button {
                objectName: "protection-authenticator"
                text: page.model.authenticatorButton
                flat: page.model.authenticatorOn
                highlighted: !page.model.authenticatorOn
                onClicked: page.model.toggleAuthenticator()
            }
        }
        SettingsTile {
            objectName: "protection-passkey-row"
            drawn: true
            icon: "key"
            title: page.model.labels.passkey
            subtitle: page.model.passkeySubtitle
            chevron: false
            trailing: Button {
                objectName: "protection-passkey-add"
                text: page.model.labels.add
                onClicked: page.model.addPasskey()
            }
        }
        SettingsTile {
            objectName: "protection-email"
            drawn: true
            icon: "mail"
            enabled: page.model.emailEnabled
            opacity: enabled ? 1 : 0.5
            title: page.model.labels.email
            subtitle: page.model.emailSubtitle
            chevron: false
        }
    }
    Item { width: 1; height: 16 }

    SettingsGroup {
        SettingsSwitch {
            objectName: "protection-app-lock"
            title: page.model.labels.appLock
            hint: page.model.labels.appLockHint
            checked: page.model.appLock
            onToggled: (value) => page.model.setAppLock(value)
        }
    }

    Loader {
        active: page.model.codeDialog !== null
        sourceComponent: Item {
            CodeDialog {
                parent: Overlay.overlay
                model: page.model.codeDialog
            }
        }
    }
}

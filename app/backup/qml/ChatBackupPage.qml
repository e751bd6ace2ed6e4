import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/settings"

// Chat backup: the off view or the on view, as the model says.
SettingsPage {
    id: page
    required property QtObject model
    readonly property var labels: page.model.labels
    title: page.model.title
    backLabel: page.model.backLabel

    // --- off view ---
    SettingsNote { visible: !page.model.on; text: page.labels.intro }
    SettingsNote { visible: !page.model.on; text: page.labels.lostWarning }
    BackupFilledButton {
        objectName: "backup-turn-on"
        visible: page.model.showTurnOn
        text: page.labels.turnOn
        onClicked: page.model.turnOn()
    }

    // --- on view ---
    Text {
        objectName: "backup-last"
        visible: page.model.on
        width: parent.width
        text: page.model.lastLine
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        color: Tokens.muted
        font.pixelSize: 14
    }
    Item { width: 1; height: 4; visible: page.model.hasError }
    Text {
        objectName: "backup-error"
        visible: page.model.hasError
        width: parent.width
        text: page.model.errorText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        color: Tokens.destructive
        font.pixelSize: 13
    }
    Item { width: 1; height: 16; visible: page.model.on }
    BackupFilledButton {
        objectName: "backup-now"
        visible: page.model.showControls
        enabled: page.model.nowEnabled
        busy: page.model.running
        iconName: "cloud-upload"
        text: page.model.nowLabel
        onClicked: page.model.backUpToServer()
    }
    // The phone-only note of both views: on a computer that makes no backups.
    SettingsNote { visible: !page.model.backsUpHere; text: page.labels.phoneOnly }

    Item { width: 1; height: 16; visible: page.model.showControls }
    SettingsGroup {
        visible: page.model.showControls
        SettingsTile {
            objectName: "backup-file"
            drawn: true
            icon: "save"
            chevron: false
            enabled: !page.model.running
            opacity: enabled ? 1 : 0.5
            title: page.labels.saveToFile
            subtitle: page.labels.saveToFileHint
            onClicked: page.model.backUpToFile()
        }
        SettingsSwitch {
            objectName: "backup-attachments"
            title: page.labels.attachments
            hint: page.labels.attachmentsHint
            checked: page.model.attachments
            onToggled: value => page.model.setAttachments(value)
        }
    }
    Item { width: 1; height: 16; visible: page.model.showControls }
    SettingsGroup {
        visible: page.model.showControls
        SettingsSwitch {
            id: serverSwitch
            objectName: "backup-server"
            title: page.labels.server
            hint: page.model.serverHint
            checked: page.model.server
            handled: !page.model.running
            onToggled: value => page.model.setServer(value)
        }
        Item {
            width: parent.width
            implicitHeight: autoTexts.implicitHeight + 24
            Column {
                id: autoTexts
                x: 16
                y: 12
                width: parent.width - 32
                spacing: 2
                Text {
                    width: parent.width
                    text: page.labels.auto
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    color: Tokens.strong
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    width: parent.width
                    text: page.model.autoHint
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    color: Tokens.muted
                    font.pixelSize: 13
                }
            }
        }
        Item {
            width: parent.width
            implicitHeight: 40 + 12
            Row {
                id: scheduleRow
                objectName: "backup-schedule"
                x: 16
                width: parent.width - 32
                height: 40
                enabled: page.model.server
                opacity: enabled ? 1 : 0.5
                Repeater {
                    model: page.model.schedule
                    Rectangle {
                        id: segment
                        required property var modelData
                        required property int index
                        objectName: segment.modelData.key
                        width: scheduleRow.width / 4
                        height: 40
                        color: segment.modelData.selected ? Qt.alpha(Tokens.ink, 0.16) : Tokens.surface
                        border.width: 1
                        border.color: Tokens.line
                        radius: index === 0 || index === 3 ? 20 : 0
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: segment.modelData.label
                        Accessible.checked: segment.modelData.selected
                        Text {
                            anchors.centerIn: parent
                            text: segment.modelData.label
                            textFormat: Text.PlainText
                            color: Tokens.strong
                            font.pixelSize: 14
                            font.weight: segment.modelData.selected ? Font.Bold : Font.Normal
                        }
                        TapHandler { onTapped: page.model.setSchedule(segment.modelData.name) }
                    }
                }
            }
        }
        SettingsSwitch {
            objectName: "backup-wifi"
            title: page.labels.wifiOnly
            checked: page.model.wifiOnly
            handled: page.model.server
            onToggled: value => page.model.setWifiOnly(value)
        }
    }
    Item { width: 1; height: 16 }
    SettingsGroup {
        SettingsTile {
            objectName: "backup-change-key"
            visible: page.model.showControls
            drawn: true
            icon: "key"
            title: page.labels.changeKey
            subtitle: page.model.keyKind
            onClicked: page.model.changeKey()
        }
        SettingsTile {
            objectName: "backup-restore"
            drawn: true
            icon: "restore"
            title: page.labels.restore
            onClicked: page.model.restore()
        }
        SettingsTile {
            objectName: "backup-off"
            visible: page.model.showControls
            drawn: true
            icon: "cloud-off"
            chevron: false
            iconColour: Tokens.destructive
            titleColour: Tokens.destructive
            title: page.labels.turnOff
            onClicked: page.model.turnOff()
        }
    }
    Item { width: 1; height: 16; visible: page.model.on }
    SettingsNote { visible: page.model.on; text: page.labels.lostWarning }

    SettingsConfirm {
        objectName: "backup-off-dialog"
        parent: Overlay.overlay
        shown: page.model.confirmingOff
        title: page.labels.turnOff
        text: page.labels.turnOffBody
        cancelLabel: page.labels.cancel
        confirmLabel: page.labels.turnOffConfirm
        confirmKey: "backup-off-confirm"
        onAnswered: yes => page.model.answerOff(yes)
    }

    // Deriving a key takes a moment; nothing closes this but the end of the step.
    Dialog {
        objectName: "backup-deriving"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        visible: page.model.deriving
        closePolicy: Popup.NoAutoClose
        contentItem: Row {
            spacing: 16
            BusyIndicator { running: page.model.deriving; anchors.verticalCenter: parent.verticalCenter }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: page.labels.deriving
                textFormat: Text.PlainText
                color: Tokens.strong
                font.pixelSize: 15
            }
        }
    }
}

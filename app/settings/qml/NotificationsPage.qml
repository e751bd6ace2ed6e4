import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// Sounds, the message preview, the two background status rows and the Discover notice switches.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backLabel
    Component.onCompleted: page.model.show()

    SettingsGroup {
        SettingsSwitch {
            objectName: "message-sounds"
            title: page.model.labels.messageSounds
            hint: page.model.labels.messageSoundsHint
            checked: page.model.messageSounds
            onToggled: value => page.model.setMessageSounds(value)
        }
        SettingsSwitch {
            objectName: "ringtone"
            title: page.model.labels.ringtone
            hint: page.model.labels.ringtoneHint
            checked: page.model.ringtone
            onToggled: value => page.model.setRingtone(value)
        }
        SettingsSwitch {
            objectName: "vibrate"
            title: page.model.labels.vibrate
            checked: page.model.vibrate
            onToggled: value => page.model.setVibrate(value)
        }
    }
    Item { width: 1; height: 16; visible: page.model.hasEngine }
    SettingsGroup {
        visible: page.model.hasEngine
        SettingsSwitch {
            objectName: "notify-preview"
            title: page.model.labels.preview
            hint: page.model.labels.previewHint
            checked: page.model.preview
            onToggled: value => page.model.setPreview(value)
        }
    }
    Item { width: 1; height: 16 }
    SettingsGroup {
        Item {
            objectName: "full-screen-row"
            width: parent ? parent.width : 0
            height: Math.max(60, fullScreenTexts.implicitHeight + 24)
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 13
                anchors.rightMargin: 12
                spacing: 13
                SettingsIcon {
                    Layout.preferredWidth: 38
                    name: page.model.fullScreenRefused ? "warning" : "phone_in_talk"
                    color: page.model.fullScreenRefused ? Tokens.destructive : Tokens.muted
                }
                ColumnLayout {
                    id: fullScreenTexts
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: page.model.labels.fullScreen
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        color: Tokens.strong
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    Text {
                        Layout.fillWidth: true
                        text: page.model.fullScreenText
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        color: Tokens.muted
                        font.pixelSize: 13
                    }
                }
                Button {
                    objectName: "full-screen-turn-on"
                    visible: page.model.fullScreenRefused
                    text: page.model.labels.turnOn
                    highlighted: true
                    onClicked: page.model.turnOnFullScreen()
                }
            }
        }
        Item {
            objectName: "push-check-row"
            width: parent ? parent.width : 0
            height: Math.max(60, pushTexts.implicitHeight + 24)
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 13
                anchors.rightMargin: 12
                spacing: 13
                SettingsIcon {
                    Layout.preferredWidth: 38
                    name: page.model.pushCheckFailed ? "error" : "check_circle"
                    color: page.model.pushCheckFailed ? Tokens.destructive : Tokens.confirm
                }
                ColumnLayout {
                    id: pushTexts
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: page.model.labels.pushCheck
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        color: Tokens.strong
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "push-check-text"
                        Layout.fillWidth: true
                        text: page.model.pushCheck
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        color: Tokens.muted
                        font.pixelSize: 13
                    }
                }
            }
        }
    }
    SettingsNote { text: page.model.labels.note }

    SettingsSection { title: page.model.labels.reels }
    SettingsGroup {
        Item {
            visible: page.model.reelsState === "loading"
            width: parent ? parent.width : 0
            height: 72
            BusyIndicator {
                objectName: "reels-notify-progress"
                anchors.centerIn: parent
                running: parent.visible
            }
        }
        SettingsNote {
            objectName: "reels-notify-failed"
            visible: page.model.reelsState === "failed"
            text: page.model.labels.reelsFailed
        }
        Repeater {
            model: page.model.reelsRows
            SettingsSwitch {
                required property var modelData
                objectName: modelData.key
                title: modelData.label
                checked: modelData.on
                onToggled: value => page.model.setReels(modelData.kind, value)
            }
        }
    }
    SettingsNote { text: page.model.labels.reelsNote }
}

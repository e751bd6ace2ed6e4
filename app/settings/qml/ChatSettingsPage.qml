import QtQuick
import QtQuick.Layouts
import Varnok

// Text size, chat background, animated emoji and, with a backup service, the backup entry.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backLabel

    SettingsLabel { text: page.model.labels.textSize }
    Row {
        id: segments
        objectName: "text-size"
        width: parent.width
        height: 40
        Repeater {
            model: page.model.segments
            Rectangle {
                id: segment
                required property var modelData
                required property int index
                objectName: segment.modelData.key
                property bool selected: segment.modelData.selected
                width: segments.width / 4
                height: 40
                color: segment.selected ? Qt.alpha(Tokens.ink, 0.16) : Tokens.surface
                border.width: 1
                border.color: Tokens.line
                radius: index === 0 || index === 3 ? 20 : 0
                Accessible.role: Accessible.RadioButton
                Accessible.name: segment.modelData.label
                Accessible.checked: segment.selected
                Text {
                    anchors.centerIn: parent
                    text: segment.modelData.label
                    textFormat: Text.PlainText
                    color: Tokens.strong
                    font.pixelSize: 14
                    font.weight: segment.selected ? Font.Bold : Font.Normal
                }
                TapHandler { onTapped: page.model.chooseTextScale(segment.modelData.percent) }
            }
        }
    }
    Item { width: 1; height: 12 }
    Rectangle {
        objectName: "text-size-sample"
        width: sample.implicitWidth + 32
        height: sample.implicitHeight + 24
        radius: 18
        color: Tokens.surface
        Text {
            id: sample
            x: 16
            y: 12
            text: page.model.labels.preview
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Tokens.strong
            font.pixelSize: 16
        }
    }
    Item { width: 1; height: 8 }
    SettingsLabel { text: page.model.labels.wallpaper }
    Flow {
        width: parent.width
        spacing: 10
        Repeater {
            model: page.model.wallpapers
            Rectangle {
                id: tile
                required property var modelData
                objectName: tile.modelData.key
                property bool selected: tile.modelData.selected
                width: 64
                height: 96
                radius: 12
                color: Tokens.page
                gradient: tile.modelData.plain ? null : fill
                border.width: tile.selected ? 2.5 : 1
                border.color: tile.selected ? Tokens.ink : Tokens.fieldBorder
                Accessible.role: Accessible.RadioButton
                Accessible.name: tile.modelData.label
                Accessible.checked: tile.selected
                Gradient {
                    id: fill
                    GradientStop { position: 0; color: tile.modelData.top }
                    GradientStop { position: 1; color: tile.modelData.bottom }
                }
                SettingsIcon {
                    anchors.centerIn: parent
                    visible: tile.selected
                    name: "check"
                    size: 24
                    color: Tokens.ink
                }
                TapHandler { onTapped: page.model.chooseWallpaper(tile.modelData.index) }
            }
        }
    }
    Item { width: 1; height: 16 }
    SettingsGroup {
        SettingsSwitch {
            objectName: "animated-emoji"
            title: page.model.labels.animatedEmoji
            hint: page.model.labels.animatedEmojiHint
            checked: page.model.animatedEmoji
            onToggled: value => page.model.setAnimatedEmoji(value)
        }
    }
    Item { width: 1; height: 16; visible: page.model.showBackup }
    SettingsGroup {
        visible: page.model.showBackup
        SettingsTile {
            objectName: "chat-backup"
            icon: "backup"
            title: page.model.labels.backup
            subtitle: page.model.labels.backupHint
            value: page.model.backupChip
            onClicked: page.model.openBackup()
        }
    }
}

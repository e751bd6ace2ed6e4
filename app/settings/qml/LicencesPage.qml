import QtQuick
import Varnok

// The app's name and the licence of everything it ships, each opening to its full text.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backLabel

    Text {
        objectName: "licences-app-name"
        width: parent.width
        height: implicitHeight + 16
        text: page.model.appName
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        color: Tokens.strong
        font.pixelSize: 24
        font.weight: Font.Bold
    }
    SettingsGroup {
        Repeater {
            model: page.model.rows
            Column {
                id: row
                required property var modelData
                width: parent ? parent.width : 0
                SettingsTile {
                    objectName: row.modelData.key
                    icon: "description"
                    title: row.modelData.name
                    onClicked: page.model.toggle(row.modelData.index)
                }
                Text {
                    visible: row.modelData.expanded
                    x: 16
                    width: row.width - 32
                    bottomPadding: 16
                    text: row.modelData.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    color: Tokens.muted
                    font.pixelSize: 12
                }
            }
        }
    }
}

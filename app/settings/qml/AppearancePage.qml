import QtQuick
import QtQuick.Layouts
import Varnok

// The accent themes, each with its swatch; the current one carries the check.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backLabel

    Text {
        x: 8
        width: parent.width - 16
        height: implicitHeight + 8
        text: page.model.sectionLabel
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        color: Tokens.muted
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    Rectangle {
        objectName: "settings-appearance"
        width: parent.width
        height: rows.implicitHeight
        radius: 18
        color: Tokens.surface
        clip: true
        Column {
            id: rows
            width: parent.width
            Repeater {
                model: page.model.rows
                Item {
                    id: row
                    required property var modelData
                    objectName: row.modelData.key
                    property bool selected: row.modelData.selected
                    width: rows.width
                    height: 60
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: row.modelData.name
                    Accessible.checked: row.selected
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        spacing: 14
                        Swatch { light: row.modelData.light; dark: row.modelData.dark }
                        Text {
                            Layout.fillWidth: true
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            color: Tokens.strong
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                        }
                        SettingsIcon {
                            objectName: row.modelData.key + "-check"
                            visible: row.selected
                            name: "check_circle"
                            size: 22
                            color: Tokens.ink
                            Accessible.name: row.modelData.name
                        }
                    }
                    TapHandler { onTapped: page.model.choose(row.modelData.theme) }
                }
            }
        }
    }
}

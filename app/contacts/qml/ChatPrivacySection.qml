import QtQuick
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/settings"

// The chat's switches over its ChatPrivacyModel: each shows the engine's value and asks the
// model on a click.
ColumnLayout {
    id: section
    required property QtObject model
    objectName: "privacy-section"
    visible: section.model.shown
    spacing: 0

    Text {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 16
        Layout.bottomMargin: 4
        text: section.model.header
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        color: Tokens.muted
        font.pixelSize: 13
        font.bold: true
    }

    Repeater {
        model: section.model.rows
        delegate: Item {
            id: row
            required property var modelData
            objectName: modelData.key
            Layout.fillWidth: true
            implicitHeight: modelData.kind === "switch" ? toggle.implicitHeight
                                                        : line.implicitHeight + 16
            readonly property bool isSwitch: modelData.kind === "switch"

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                spacing: 0
                visible: row.isSwitch
                Icon {
                    Layout.alignment: Qt.AlignVCenter
                    name: row.modelData.icon
                    size: 20
                    color: Tokens.ink
                }
                SettingsSwitch {
                    id: toggle
                    objectName: "switch"
                    Layout.fillWidth: true
                    title: row.modelData.title
                    hint: row.modelData.hint
                    checked: row.modelData.value
                    handled: row.modelData.enabled
                    onToggled: (value) => section.model.change(row.modelData.key, value)
                }
            }

            RowLayout {
                id: line
                visible: !row.isSwitch
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 12
                Icon {
                    visible: row.modelData.icon.length > 0
                    name: row.modelData.icon
                    size: 20
                    color: Tokens.muted
                }
                Text {
                    Layout.fillWidth: true
                    text: row.modelData.title
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    color: Tokens.muted
                    font.pixelSize: row.modelData.kind === "note" ? 12 : 14
                }
            }
        }
    }
}

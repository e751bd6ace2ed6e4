import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The time-zone row with its drop-down for those who may manage, then one row per weekday.
ColumnLayout {
    id: editor
    required property QtObject model
    signal dayAsked(int weekday)
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        spacing: 8
        Text {
            horizontalAlignment: Text.AlignLeft
            objectName: "timezone-row"
            Layout.fillWidth: true
            text: editor.model.zoneRow
            textFormat: Text.PlainText
            color: Tokens.ink
            font.pixelSize: 15
        }
        ComboBox {
            objectName: "timezone-box"
            visible: editor.model.canManage
            model: editor.model.zoneItems
            textRole: "text"
            valueRole: "value"
            currentIndex: editor.model.zoneIndex
            onActivated: index => editor.model.chooseZone(editor.model.zoneItems[index].value)
        }
    }
    Repeater {
        model: editor.model.days
        ItemDelegate {
            required property var modelData
            objectName: "day-" + modelData.weekday
            Layout.fillWidth: true
            topPadding: 6
            bottomPadding: 6
            leftPadding: 16
            rightPadding: 16
            enabled: editor.model.canManage
            hoverEnabled: enabled
            contentItem: RowLayout {
                Text {
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: modelData.title
                    textFormat: Text.PlainText
                    color: Tokens.ink
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    text: modelData.hours
                    textFormat: Text.PlainText
                    color: Tokens.muted
                }
            }
            onClicked: editor.dayAsked(modelData.weekday)
        }
    }
}

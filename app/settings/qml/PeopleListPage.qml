import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The contacts page or the blocked page: one row per person with its one action.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backLabel

    SettingsNote {
        objectName: "people-empty"
        visible: page.model.rows.length === 0
        text: page.model.emptyText
    }
    SettingsGroup {
        visible: page.model.rows.length > 0
        Repeater {
            model: page.model.rows
            Item {
                id: row
                required property var modelData
                objectName: "person-" + row.modelData.id
                width: parent ? parent.width : 0
                height: 60
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 12
                    Avatar {
                        size: 40
                        initials: row.modelData.initials
                        fill: row.modelData.fill
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        color: Tokens.strong
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    Button {
                        objectName: row.modelData.actionKey
                        flat: true
                        text: page.model.actionLabel
                        onClicked: page.model.act(row.modelData.id)
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Varnok

// The chats a text may be sent to, with a field that narrows them by name.
Rectangle {
    id: sheet
    required property QtObject model
    objectName: "share-chat-picker"
    implicitHeight: column.implicitHeight + 24
    color: Tokens.surface
    radius: 16

    Column {
        id: column
        y: 12
        width: sheet.width
        spacing: 8
        Text {
            x: 16
            width: parent.width - 32
            text: sheet.model.title
            textFormat: Text.PlainText
            color: Tokens.strong
            font.weight: Font.DemiBold
        }
        TextField {
            objectName: "picker-filter"
            x: 16
            width: parent.width - 32
            placeholderText: sheet.model.filterHint
            text: sheet.model.filter
            onTextEdited: sheet.model.filter = text
        }
        ListView {
            width: parent.width
            height: Math.min(contentHeight, 360)
            clip: true
            interactive: contentHeight > height
            model: sheet.model.rows
            delegate: ItemDelegate {
                id: row
                required property var modelData
                objectName: row.modelData.key
                width: ListView.view.width
                onClicked: sheet.model.choose(row.modelData.id)
                contentItem: Row {
                    spacing: 12
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 40
                        radius: 12
                        color: row.modelData.fill
                        Icon {
                            anchors.centerIn: parent
                            visible: row.modelData.group
                            name: "people"
                            size: 20
                            color: Tokens.groupFigure
                        }
                        Text {
                            anchors.centerIn: parent
                            visible: !row.modelData.group
                            text: row.modelData.initials
                            textFormat: Text.PlainText
                            color: Tokens.onPastel
                            font.weight: Font.Bold
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: row.width - 84
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Tokens.strong
                    }
                }
            }
        }
    }
}

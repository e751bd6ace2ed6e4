import QtQuick
import QtQuick.Controls
import Varnok

// A bottom sheet of rows to choose from: the ad menu, the report reasons, a comment's actions.
// A list taller than the room it gets scrolls.
Rectangle {
    id: sheet
    required property QtObject model
    objectName: "choice-sheet"
    implicitHeight: column.implicitHeight + 24
    color: Tokens.surface
    radius: 16

    Flickable {
        anchors.fill: parent
        contentHeight: sheet.implicitHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            y: 12
            width: sheet.width
            Text {
                x: 16
                width: parent.width - 32
                visible: text.length > 0
                bottomPadding: 8
                text: sheet.model.title
                wrapMode: Text.Wrap
                color: Tokens.strong
                font.weight: Font.DemiBold
            }
            Repeater {
                model: sheet.model.rows
                delegate: ItemDelegate {
                    id: row
                    required property var modelData
                    objectName: row.modelData.key
                    width: column.width
                    onClicked: sheet.model.choose(row.modelData.word)
                    contentItem: Row {
                        spacing: 16
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.modelData.icon.length > 0
                            name: row.modelData.icon
                            size: 22
                            color: row.modelData.warning ? Tokens.danger : Tokens.strong
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData.label
                            color: row.modelData.warning ? Tokens.danger : Tokens.strong
                        }
                    }
                }
            }
        }
    }
}

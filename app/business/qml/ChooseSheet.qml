import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// A sheet of options with the current one checked; a tap closes it with that value.
Popup {
    id: sheet
    property string chip
    property string title
    property var options: []
    signal chosen(string chip, string value)

    function ask(forChip, withTitle, withOptions) {
        sheet.chip = forChip
        sheet.title = withTitle
        sheet.options = withOptions
        sheet.open()
    }

    parent: Overlay.overlay
    width: parent ? parent.width : 0
    y: parent ? parent.height - height : 0
    height: column.implicitHeight + topPadding + bottomPadding
    modal: true
    padding: 8
    background: Rectangle { color: Tokens.page; radius: 16 }

    Column {
        id: column
        width: parent.width
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: Tokens.line
        }
        Text {
            objectName: "choose-title"
            width: parent.width
            padding: 12
            text: sheet.title
            textFormat: Text.PlainText
            color: Tokens.ink
            font.pixelSize: 15
            font.bold: true
        }
        Repeater {
            model: sheet.options.length
            ItemDelegate {
                required property int index
                readonly property var modelData: sheet.options[index]
                objectName: "choose-" + index
                width: column.width
                contentItem: RowLayout {
                    spacing: 8
                    Text {
                        Layout.fillWidth: true
                        text: modelData.text
                        textFormat: Text.PlainText
                        color: Tokens.ink
                    }
                    Icon {
                        objectName: "choose-check"
                        visible: modelData.current
                        name: "check"
                        size: 18
                        color: Tokens.accentFill
                    }
                }
                onClicked: {
                    sheet.close()
                    sheet.chosen(sheet.chip, modelData.value)
                }
            }
        }
    }
}

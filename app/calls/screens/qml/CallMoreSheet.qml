import QtQuick
import QtQuick.Layouts
import Varnok

// The more sheet and the audio output chooser of the one-to-one call screen: a list of rows
// from the model, each closing the sheet with its key.
Item {
    id: sheet
    required property var items
    signal chosen(string key)
    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: Tokens.scrim
        MouseArea {
            anchors.fill: parent
            onClicked: sheet.chosen("")
        }
    }
    Rectangle {
        objectName: "call-sheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: column.implicitHeight + 32
        radius: 16
        color: Tokens.surface
        MouseArea { anchors.fill: parent }
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 16
            spacing: 4
            Repeater {
                model: sheet.items
                delegate: Item {
                    required property var modelData
                    objectName: modelData.key
                    Layout.fillWidth: true
                    implicitHeight: Math.max(52, texts.implicitHeight + 16)
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.text
                    Accessible.checked: modelData.checked
                    Icon {
                        id: icon
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.icon
                        size: 24
                        color: Tokens.strong
                    }
                    ColumnLayout {
                        id: texts
                        anchors.left: icon.right
                        anchors.leftMargin: 16
                        anchors.right: check.left
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: modelData.text
                            textFormat: Text.PlainText
                            color: Tokens.strong
                            font.pixelSize: 16
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: modelData.note.length > 0
                            text: modelData.note
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Tokens.muted
                            font.pixelSize: 13
                        }
                    }
                    Icon {
                        id: check
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: modelData.checked
                        name: "check"
                        size: 22
                        color: Tokens.ink
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: sheet.chosen(modelData.key)
                    }
                }
            }
        }
    }
}

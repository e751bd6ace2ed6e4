import QtQuick
import QtQuick.Layouts
import Varnok

// Who is in the group call: the own row first, then the others, with their microphone and camera.
Item {
    id: sheet
    required property QtObject model
    signal closed()
    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: Tokens.scrim
        MouseArea { anchors.fill: parent; onClicked: sheet.closed() }
    }
    Rectangle {
        objectName: "people-sheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(parent.height * 0.75, column.implicitHeight + 32)
        radius: 16
        color: Tokens.surface
        MouseArea { anchors.fill: parent }
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 16
            spacing: 8
            Text {
                objectName: "people-title"
                Layout.fillWidth: true
                text: sheet.model.peopleTitle
                textFormat: Text.PlainText
                color: Tokens.strong
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitHeight: contentHeight
                clip: true
                model: sheet.model.people
                delegate: Item {
                    required property var modelData
                    objectName: modelData.key
                    width: ListView.view.width
                    height: 52
                    Rectangle {
                        id: face
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 40
                        radius: 20
                        color: modelData.fill
                        Text {
                            anchors.centerIn: parent
                            text: modelData.initials
                            textFormat: Text.PlainText
                            color: Tokens.onPastel
                            font.weight: Font.Bold
                            font.pixelSize: 15
                        }
                    }
                    Text {
                        anchors.left: face.right
                        anchors.leftMargin: 12
                        anchors.right: icons.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Tokens.strong
                        font.pixelSize: 16
                    }
                    Row {
                        id: icons
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Icon { name: modelData.muted ? "mic-off" : "mic"; size: 20; color: Tokens.muted }
                        Icon { name: modelData.camera ? "video" : "video-off"; size: 20; color: Tokens.muted }
                    }
                }
            }
        }
    }
}

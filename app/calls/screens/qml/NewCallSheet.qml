import QtQuick
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// Whom to call: every one-to-one chat that can take a call, by name, each with voice and video.
Item {
    id: sheet
    required property QtObject model
    signal call(string conversationId, bool video)
    signal closed()
    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: Tokens.scrim
        MouseArea { anchors.fill: parent; onClicked: sheet.closed() }
    }
    Rectangle {
        objectName: "new-call-sheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(parent.height * 0.75, column.implicitHeight + 40)
        radius: 18
        color: Tokens.surface
        MouseArea { anchors.fill: parent }
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 20
            spacing: 10
            Text {
                Layout.fillWidth: true
                text: sheet.model.texts.newCall
                textFormat: Text.PlainText
                color: Tokens.strong
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Text {
                Layout.fillWidth: true
                visible: sheet.model.sheetItems.length === 0
                text: sheet.model.texts.noOneToCall
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: 15
            }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitHeight: contentHeight
                visible: count > 0
                clip: true
                model: sheet.model.sheetItems
                delegate: Item {
                    required property var modelData
                    width: ListView.view.width
                    height: 56
                    Avatar {
                        id: face
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        size: 40
                        initials: modelData.initials
                        fill: modelData.fill
                        photo: modelData.photo
                    }
                    Text {
                        anchors.left: face.right
                        anchors.leftMargin: 12
                        anchors.right: buttons.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Tokens.strong
                        font.pixelSize: 16
                    }
                    Row {
                        id: buttons
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Item {
                            objectName: "new-call-voice-" + modelData.id
                            width: 44
                            height: 44
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.voiceTip
                            Icon { anchors.centerIn: parent; name: "call"; size: 22; color: Tokens.ink }
                            MouseArea { anchors.fill: parent; onClicked: sheet.call(modelData.id, false) }
                        }
                        Item {
                            objectName: "new-call-video-" + modelData.id
                            width: 44
                            height: 44
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.videoTip
                            Icon { anchors.centerIn: parent; name: "video"; size: 22; color: Tokens.ink }
                            MouseArea { anchors.fill: parent; onClicked: sheet.call(modelData.id, true) }
                        }
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Varnok

// How a picked photo or video is sent: a bottom sheet over a dimmed page; a tap outside or
// Escape dismisses it.
Item {
    id: sheet
    required property QtObject model
    anchors.fill: parent
    focus: true
    Keys.onEscapePressed: sheet.model.dismiss()

    Rectangle {
        anchors.fill: parent
        color: Tokens.scrim
        MouseArea {
            objectName: "quality-scrim"
            anchors.fill: parent
            onClicked: sheet.model.dismiss()
        }
    }

    Rectangle {
        objectName: "quality-sheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: content.implicitHeight + 32
        radius: 16
        color: Tokens.surface

        // Taps on the sheet itself do not reach the scrim.
        MouseArea { anchors.fill: parent }

        Column {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 12
            spacing: 4

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 4
                radius: 2
                color: Tokens.line
            }

            Text {
                x: 24
                width: parent.width - 48
                topPadding: 12
                bottomPadding: 8
                text: sheet.model.title
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Tokens.strong
                wrapMode: Text.Wrap
            }

            Repeater {
                model: sheet.model.rowKeys
                delegate: ItemDelegate {
                    required property int index
                    required property string modelData
                    objectName: modelData
                    width: content.width
                    height: 64
                    onClicked: sheet.model.choose(index)
                    contentItem: Row {
                        spacing: 16
                        leftPadding: 8
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 36
                            height: 36
                            radius: 18
                            color: Tokens.accentFill
                            Text {
                                anchors.centerIn: parent
                                text: sheet.model.rowIcons[index]
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.Bold
                                color: Tokens.onAccentFill
                            }
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                objectName: modelData + "-title"
                                text: sheet.model.rowTitles[index]
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                color: Tokens.strong
                            }
                            Text {
                                objectName: modelData + "-subtitle"
                                text: sheet.model.rowSubtitles[index]
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Tokens.muted
                            }
                        }
                    }
                }
            }
        }
    }
}

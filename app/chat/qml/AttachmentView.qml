import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.Chat

// The body of a bubble that carries a voice message, a photo or any other file.
Item {
    id: view
    required property var model
    required property string messageId
    property color ink: Tokens.strong
    property color quiet: Tokens.muted

    implicitWidth: body.item ? body.item.implicitWidth : 0
    implicitHeight: body.item ? body.item.implicitHeight : 0

    Loader {
        id: body
        sourceComponent: view.model.body === "voice" ? voice
                       : view.model.body === "videoNote" ? note
                       : view.model.body === "photo" ? photo : file
    }

    Component {
        id: voice
        VoiceMessageView {
            model: view.model.voice
            messageId: view.messageId
            ink: view.ink
        }
    }

    Component {
        id: note
        VideoNoteView {
            model: view.model.note
            messageId: view.messageId
        }
    }

    Component {
        id: photo
        Item {
            objectName: "photo-" + view.messageId
            implicitWidth: view.model.photoSize.width
            implicitHeight: view.model.photoSize.height

            Rectangle {
                objectName: "photo-placeholder-" + view.messageId
                anchors.fill: parent
                visible: view.model.photoState === "placeholder"
                radius: 12
                color: Tokens.page
                Accessible.role: Accessible.Button
                Accessible.name: view.model.placeholderText
                Accessible.onPressAction: view.model.load()
                Column {
                    anchors.centerIn: parent
                    width: parent.width - 16
                    spacing: 6
                    Icon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "download"
                        size: 28
                        color: Tokens.readableOn(Tokens.muted, Tokens.page)
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: view.model.placeholderText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Tokens.readableOn(Tokens.muted, Tokens.page)
                    }
                }
                TapHandler {
                    onTapped: view.model.load()
                }
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: view.model.photoState === "loading"
                running: visible
            }
            Image {
                anchors.fill: parent
                visible: view.model.photoState === "shown"
                source: view.model.photoSource
                fillMode: Image.PreserveAspectCrop
                asynchronous: false
                Accessible.role: Accessible.Graphic
                Accessible.name: view.model.photoLabel
            }
            Text {
                objectName: "photo-state-" + view.messageId
                anchors.centerIn: parent
                width: parent.width - 16
                visible: text.length > 0
                text: view.model.photoMessage
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.italic: view.model.photoMessageItalic
                color: view.ink
            }
        }
    }

    Component {
        id: file
        ItemDelegate {
            objectName: "file-save-" + view.messageId
            implicitWidth: 240
            padding: 4
            Accessible.name: view.model.fileLabel
            onClicked: view.model.save()
            contentItem: RowLayout {
                objectName: "file-" + view.messageId
                spacing: 8
                Icon {
                    name: "file"
                    size: 30
                    color: view.ink
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: view.model.fileName
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        color: view.ink
                    }
                    Text {
                        Layout.fillWidth: true
                        text: view.model.fileDetail
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: view.quiet
                    }
                }
            }
        }
    }
}

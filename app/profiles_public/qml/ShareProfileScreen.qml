import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/discover"

// Sharing a profile: the card with its QR code in the chosen colour, the swatches, and the
// send, save and copy actions.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    Connections {
        target: screen.model
        function onCaptureWanted(scale) {
            const shot = card.grabToImage(function(result) { screen.model.captured(result.image) },
                                          Qt.size(card.width * scale, card.height * scale))
            if (!shot)
                screen.model.captured(null)
        }
    }
    OwnerPageBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: screen.model.title
        onBack: screen.back()
    }
    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: actions.top
        contentHeight: body.implicitHeight + 24
        clip: true
        Column {
            id: body
            width: parent.width
            y: 8
            spacing: 20
            Rectangle {
                id: card
                objectName: "share-card"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width - 48, 340)
                height: cardColumn.implicitHeight + 48
                radius: 24
                color: screen.model.cardFill
                Behavior on color { ColorAnimation { duration: 200 } }
                Column {
                    id: cardColumn
                    x: 24
                    y: 24
                    width: parent.width - 48
                    spacing: 16
                    Row {
                        width: parent.width
                        spacing: 12
                        PublicAvatar {
                            size: 52
                            initials: screen.model.initials
                            photo: screen.model.photo
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 64
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignLeft
                                text: screen.model.displayName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: screen.model.cardInk
                                font.pixelSize: 18
                                font.weight: Font.Bold
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignLeft
                                text: screen.model.handleText
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: screen.model.cardInk
                                font.pixelSize: 14
                            }
                        }
                    }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 232
                        height: 232
                        radius: 16
                        color: "#FFFFFF"
                        Accessible.role: Accessible.Graphic
                        Accessible.name: screen.model.qrLabel
                        QrCodeItem {
                            objectName: "share-qr"
                            anchors.centerIn: parent
                            width: 200
                            height: 200
                            tile: false
                            highCorrection: true
                            moduleColor: "#22113D"
                            text: screen.model.link
                        }
                        Rectangle {
                            anchors.centerIn: parent
                            width: 42
                            height: 42
                            radius: 10
                            color: "#FF5A3C"
                            border.width: 3
                            border.color: "#FFFFFF"
                            Text {
                                anchors.centerIn: parent
                                text: "V"
                                color: "#FFFFFF"
                                font.pixelSize: 20
                                font.weight: Font.Bold
                            }
                        }
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: screen.model.linkShown
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: screen.model.cardInk
                        font.pixelSize: 14
                        font.weight: Font.Bold
                    }
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 16
                Repeater {
                    model: screen.model.swatches
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        objectName: modelData.key
                        width: 40
                        height: 40
                        radius: 20
                        color: modelData.fill
                        border.width: modelData.chosen ? 3 : 0
                        border.color: "#FFFFFF"
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.label
                        Accessible.checked: modelData.chosen
                        MouseArea {
                            anchors.fill: parent
                            onClicked: screen.model.colorIndex = index
                        }
                    }
                }
            }
        }
    }
    Row {
        id: actions
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        x: 16
        width: parent.width - 32
        spacing: 8
        readonly property int count: screen.model.showSendInChat ? 3 : 2
        readonly property real itemWidth: (width - spacing * (count - 1)) / count
        Button {
            objectName: "share-in-chat"
            visible: screen.model.showSendInChat
            width: actions.itemWidth
            highlighted: true
            text: screen.model.sendText
            onClicked: screen.model.tapSendInChat()
        }
        Button {
            objectName: "share-save-image"
            width: actions.itemWidth
            enabled: !screen.model.saving
            text: screen.model.saveText
            onClicked: screen.model.tapSaveImage()
        }
        Button {
            objectName: "share-copy-link"
            width: actions.itemWidth
            text: screen.model.copyText
            onClicked: screen.model.copy()
        }
    }
}

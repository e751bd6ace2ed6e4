import QtQuick
import QtQuick.Controls
import Varnok

// One follow list: the spinner, a centred text, or one card of rows with their follow buttons.
Item {
    id: view
    required property QtObject list

    BusyIndicator {
        anchors.centerIn: parent
        visible: view.list.state === "loading"
        running: visible
    }
    Text {
        objectName: "follow-list-text"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: text.length > 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: view.list.stateText
        textFormat: Text.PlainText
        color: Tokens.muted
        font.pixelSize: 16
    }
    Flickable {
        anchors.fill: parent
        visible: view.list.state === "list"
        contentHeight: card.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Rectangle {
            id: card
            x: 16
            y: 16
            width: view.width - 32
            height: rows.implicitHeight
            radius: 18
            color: Tokens.surface
            Column {
                id: rows
                width: parent.width
                Repeater {
                    model: view.list.rows
                    delegate: Item {
                        id: row
                        required property var modelData
                        required property int index
                        objectName: modelData.key
                        width: rows.width
                        height: 64
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.title
                        TapHandler { onTapped: view.list.open(row.modelData.handle) }
                        Rectangle {
                            id: avatar
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            width: 42
                            height: 42
                            radius: 12
                            clip: true
                            color: "#F4D9E4"
                            Text {
                                anchors.centerIn: parent
                                visible: face.status !== Image.Ready
                                text: row.modelData.initials
                                textFormat: Text.PlainText
                                color: Tokens.onPastel
                                font.weight: Font.DemiBold
                            }
                            Image {
                                id: face
                                anchors.fill: parent
                                source: row.modelData.photo
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                                visible: status === Image.Ready
                            }
                        }
                        Column {
                            anchors.left: avatar.right
                            anchors.leftMargin: 12
                            anchors.right: button.visible ? button.left : parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                width: parent.width
                                text: row.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Tokens.strong
                                font.weight: Font.Bold
                            }
                            Text {
                                width: parent.width
                                text: row.modelData.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Tokens.muted
                                font.pixelSize: 13
                            }
                        }
                        Button {
                            id: button
                            objectName: row.modelData.buttonKey
                            visible: row.modelData.showButton
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData.buttonText
                            highlighted: !row.modelData.following
                            onClicked: view.list.tapFollow(row.modelData.handle)
                        }
                        Rectangle {
                            visible: row.index > 0
                            anchors.top: parent.top
                            anchors.left: avatar.right
                            anchors.leftMargin: 12
                            anchors.right: parent.right
                            height: 1
                            color: Tokens.line
                        }
                    }
                }
            }
        }
    }
}

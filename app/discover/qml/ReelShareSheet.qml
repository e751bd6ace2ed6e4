import QtQuick
import QtQuick.Controls
import Varnok

// A reel's share sheet: the reel, the chats to send it to, then the rows outside and more.
// Longer than its room, it scrolls.
Rectangle {
    id: sheet
    required property QtObject model
    objectName: "share-sheet"
    implicitHeight: column.implicitHeight + 24
    color: Tokens.surface
    radius: 16

    component SectionTitle: Text {
        x: 16
        width: parent.width - 32
        topPadding: 12
        bottomPadding: 4
        textFormat: Text.PlainText
        color: Tokens.muted
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
    }

    component Rows: Repeater {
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
                    name: row.modelData.icon
                    size: 22
                    mirrored: row.modelData.icon === "forward" && sheet.LayoutMirroring.enabled
                    color: row.modelData.warning ? Tokens.danger : Tokens.strong
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.label
                    textFormat: Text.PlainText
                    color: row.modelData.warning ? Tokens.danger : Tokens.strong
                }
            }
        }
    }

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

            Row {
                x: 16
                width: parent.width - 32
                spacing: 12
                Rectangle {
                    width: 44
                    height: 56
                    radius: 8
                    color: "#1d1726"
                    clip: true
                    Image {
                        anchors.fill: parent
                        visible: sheet.model.coverSource.length > 0
                        source: sheet.model.coverSource
                        fillMode: Image.PreserveAspectCrop
                        cache: false
                        asynchronous: true
                    }
                }
                Column {
                    width: parent.width - 56
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        width: parent.width
                        text: sheet.model.title
                        textFormat: Text.PlainText
                        color: Tokens.strong
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: sheet.model.subtitle
                        textFormat: Text.PlainText
                        // At the start edge whatever the caption's own direction.
                        horizontalAlignment: Text.AlignLeft
                        color: Tokens.muted
                        font.pixelSize: 13
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }

            SectionTitle {
                visible: sheet.model.showChats
                text: sheet.model.chatsTitle
            }
            Flickable {
                objectName: "share-chats"
                visible: sheet.model.showChats
                x: 8
                width: parent.width - 16
                height: visible ? 84 : 0
                contentWidth: chatsRow.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                clip: true
                Row {
                    id: chatsRow
                    spacing: 4
                    Repeater {
                        model: sheet.model.chats
                        delegate: AbstractButton {
                            id: tile
                            required property var modelData
                            objectName: tile.modelData.key
                            width: 72
                            height: 84
                            onClicked: sheet.model.choose(tile.modelData.word)
                            contentItem: Column {
                                spacing: 4
                                Rectangle {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: 52
                                    height: 52
                                    radius: 15.6
                                    color: tile.modelData.fill
                                    Icon {
                                        anchors.centerIn: parent
                                        visible: tile.modelData.group
                                        name: "people"
                                        size: 24
                                        color: Tokens.groupFigure
                                    }
                                    Text {
                                        anchors.centerIn: parent
                                        visible: !tile.modelData.group
                                        text: tile.modelData.initials
                                        textFormat: Text.PlainText
                                        color: Tokens.onPastel
                                        font.weight: Font.Bold
                                        font.pixelSize: 18
                                    }
                                }
                                Text {
                                    width: tile.width
                                    horizontalAlignment: Text.AlignHCenter
                                    text: tile.modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: Tokens.strong
                                    font.pixelSize: 12
                                }
                            }
                        }
                    }
                    AbstractButton {
                        objectName: "share-chat-search"
                        width: 72
                        height: 84
                        onClicked: sheet.model.choose("chat")
                        contentItem: Column {
                            spacing: 4
                            Rectangle {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 52
                                height: 52
                                radius: 26
                                color: Tokens.page
                                Icon {
                                    anchors.centerIn: parent
                                    name: "search"
                                    size: 24
                                    color: Tokens.strong
                                }
                            }
                            Text {
                                width: 72
                                horizontalAlignment: Text.AlignHCenter
                                text: sheet.model.searchText
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Tokens.strong
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }

            SectionTitle { text: sheet.model.outsideTitle }
            Rows { model: sheet.model.outsideRows }
            SectionTitle { text: sheet.model.moreTitle }
            Rows { model: sheet.model.moreRows }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Varnok

// A profile's shelves as rows of covers; takes no room while nothing shows.
Column {
    id: root
    required property QtObject shelves
    objectName: "profile-shelves"
    visible: root.shelves.shown
    spacing: 16
    Component.onCompleted: root.shelves.start()

    Repeater {
        model: root.shelves.blocks
        delegate: Column {
            id: block
            required property var modelData
            objectName: modelData.key
            width: root.width
            spacing: 8
            Item {
                width: parent.width
                height: 36
                Row {
                    anchors.left: parent.left
                    anchors.right: seeAll.left
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Text {
                        width: Math.min(implicitWidth, parent.width - 80)
                        text: block.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Tokens.strong
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                    Text {
                        text: block.modelData.count
                        textFormat: Text.PlainText
                        color: Tokens.muted
                        font.pixelSize: 14
                    }
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: block.modelData.icon.length > 0
                        name: block.modelData.icon.length > 0 ? block.modelData.icon : "lock"
                        size: 16
                        color: Tokens.muted
                    }
                }
                Button {
                    id: seeAll
                    objectName: block.modelData.seeAllKey
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    text: block.modelData.seeAllText
                    onClicked: root.shelves.seeAll(block.modelData.id)
                }
            }
            ListView {
                width: parent.width
                height: 190
                orientation: ListView.Horizontal
                spacing: 10
                clip: true
                model: block.modelData.tiles
                delegate: Rectangle {
                    id: tile
                    required property var modelData
                    required property int index
                    objectName: modelData.key
                    width: 118
                    height: 190
                    radius: 10
                    clip: true
                    color: Tokens.surface
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.text
                    Image {
                        anchors.fill: parent
                        source: tile.modelData.cover
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        cache: false
                        visible: status === Image.Ready
                    }
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: parent.height / 2
                        gradient: Gradient {
                            GradientStop { position: 0; color: "transparent" }
                            GradientStop { position: 1; color: Tokens.mediaBackdrop }
                        }
                    }
                    Text {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 8
                        text: tile.modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: Tokens.onMedia
                        font.pixelSize: 13
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.shelves.openTile(block.modelData.id, tile.index)
                    }
                }
            }
        }
    }
}

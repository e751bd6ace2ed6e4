import QtQuick
import Varnok
import "qrc:/varnok/chat"

// One contact of the favourites strip: the avatar with a small phone badge, the name below.
Item {
    id: tile
    required property var favorite
    signal tapped(string conversationId)
    signal held(string conversationId)
    objectName: favorite.key
    width: 80
    height: 96

    Accessible.role: Accessible.Button
    Accessible.name: favorite.label
    Accessible.onPressAction: tile.tapped(tile.favorite.conversationId)

    Avatar {
        id: face
        anchors.horizontalCenter: parent.horizontalCenter
        y: 6
        size: 56
        initials: tile.favorite.initials
        fill: tile.favorite.fill
        photo: tile.favorite.photo
    }
    Rectangle {
        anchors.right: face.right
        anchors.bottom: face.bottom
        anchors.rightMargin: -4
        anchors.bottomMargin: -4
        width: 22
        height: 22
        radius: 11
        color: Tokens.callBackground
        Icon { anchors.centerIn: parent; name: "call"; size: 13; color: "white" }
    }
    Text {
        anchors.top: face.bottom
        anchors.topMargin: 8
        width: parent.width
        text: tile.favorite.name
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        color: Tokens.strong
        font.pixelSize: 13
    }
    MouseArea {
        anchors.fill: parent
        onClicked: tile.tapped(tile.favorite.conversationId)
        onPressAndHold: tile.held(tile.favorite.conversationId)
    }
}

import QtQuick
import Varnok
import "qrc:/varnok/discover"

// One live of the list: the host's picture, the on-air mark, the handle and the title.
Rectangle {
    id: root
    required property var tile
    property string onAirText
    signal tapped()
    objectName: "live-tile-" + root.tile.id
    radius: 16
    color: Tokens.mediaBackdrop
    Accessible.role: Accessible.Button
    Accessible.name: root.tile.handle

    PublicAvatar {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -16
        size: Math.min(parent.width, parent.height) * 0.5
        radius: size * 0.22
        photo: root.tile.avatar
        initials: root.tile.name.slice(0, 1).toUpperCase()
    }
    OnAirMarker {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 8
        text: root.onAirText
    }
    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        spacing: 2
        NameWithBadge {
            width: parent.width
            text: root.tile.handle
            verified: root.tile.verified
            color: "white"
            font.bold: true
        }
        Text {
            width: parent.width
            visible: root.tile.showTitle
            text: root.tile.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Tokens.onMediaMuted
            font.pixelSize: 13
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: root.tapped()
    }
}

import QtQuick
import Varnok
import "qrc:/varnok/chat"

// One row of the call history: who, how it went and when, and a call-back button.
Item {
    id: row
    required property var row
    signal tapped(string key)
    signal held(string key)
    signal callBack(string key)
    objectName: row.key
    implicitHeight: 72

    Item {
        id: leading
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        height: 48
        Avatar {
            visible: !row.row.group
            size: 48
            initials: row.row.initials
            fill: row.row.fill
            photo: row.row.photo
        }
        GroupAvatar {
            visible: row.row.group
            size: 48
        }
    }
    Item {
        id: texts
        anchors.left: leading.right
        anchors.leftMargin: 12
        anchors.right: time.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        height: title.implicitHeight + 4 + summary.implicitHeight
        Accessible.role: Accessible.StaticText
        Accessible.name: row.row.label
        Text {
            id: title
            width: parent.width
            text: row.row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: row.row.missed ? Tokens.danger : Tokens.strong
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        Row {
            anchors.top: title.bottom
            anchors.topMargin: 4
            width: parent.width
            spacing: 4
            Icon {
                name: row.row.directionIcon
                size: 16
                color: row.row.missed ? Tokens.danger : Tokens.muted
            }
            Icon {
                visible: row.row.video
                name: "video"
                size: 16
                color: Tokens.muted
            }
            Text {
                id: summary
                width: parent.width - 44
                text: row.row.summary
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Tokens.muted
                font.pixelSize: 14
            }
        }
    }
    Text {
        id: time
        anchors.right: back.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.row.time
        textFormat: Text.PlainText
        color: Tokens.muted
        font.pixelSize: 13
    }
    Item {
        id: back
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44
    }
    MouseArea {
        anchors.fill: parent
        onClicked: row.tapped(row.row.key)
        onPressAndHold: row.held(row.row.key)
    }
    Rectangle {
        objectName: row.row.callBackKey
        anchors.fill: back
        visible: row.row.canCallBack
        radius: 22
        color: "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: row.row.callBackTip
        Icon {
            anchors.centerIn: parent
            name: row.row.video ? "video" : "call"
            size: 22
            color: Tokens.ink
        }
        MouseArea { anchors.fill: parent; onClicked: row.callBack(row.row.callBackKey) }
    }
}

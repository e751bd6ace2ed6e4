import QtQuick
import Varnok
import "qrc:/varnok/chat"

// One row of the call history: who, how it went and when, and a call-back button.
Item {
    id: callRow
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
            visible: !callRow.row.group
            size: 48
            initials: callRow.row.initials
            fill: callRow.row.fill
            photo: callRow.row.photo
        }
        GroupAvatar {
            visible: callRow.row.group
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
        Accessible.name: callRow.row.label
        Text {
            id: title
            width: parent.width
            text: callRow.row.title
            textFormat: Text.PlainText
            // The start side in either direction, whatever script the name is in.
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            color: callRow.row.missed ? Tokens.danger : Tokens.strong
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        Row {
            anchors.top: title.bottom
            anchors.topMargin: 4
            width: parent.width
            spacing: 4
            Icon {
                name: callRow.row.directionIcon
                size: 16
                color: callRow.row.missed ? Tokens.danger : Tokens.muted
            }
            Icon {
                visible: callRow.row.video
                name: "video"
                size: 16
                color: Tokens.muted
            }
            Text {
                id: summary
                width: parent.width - 44
                text: callRow.row.summary
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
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
        text: callRow.row.time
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
        onClicked: callRow.tapped(callRow.row.key)
        onPressAndHold: callRow.held(callRow.row.key)
    }
    Rectangle {
        objectName: callRow.row.callBackKey
        anchors.fill: back
        visible: callRow.row.canCallBack
        radius: 22
        color: "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: callRow.row.callBackTip
        Icon {
            anchors.centerIn: parent
            name: callRow.row.video ? "video" : "call"
            size: 22
            color: Tokens.ink
        }
        MouseArea { anchors.fill: parent; onClicked: callRow.callBack(callRow.row.callBackKey) }
    }
}

import QtQuick
import Varnok
import "qrc:/varnok/chat"

// The own chat profile at the top of the settings. Every text and state comes from the model.
Item {
    id: root
    required property QtObject model
    width: 360
    height: 84

    Rectangle {
        id: card
        objectName: "settings-profile-card"
        width: parent.width
        height: 84
        color: Tokens.surface
        radius: 16

        Accessible.role: Accessible.Button
        Accessible.name: root.model.accessibleName

        // The brand ring follows the avatar's rounded square, 2 px out from it.
        Rectangle {
            id: ring
            objectName: "settings-profile-ring"
            width: 60
            height: 60
            radius: width * 0.3
            color: "transparent"
            border.width: 2
            border.color: Tokens.brand
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter

            Avatar {
                objectName: "settings-profile-avatar"
                anchors.centerIn: parent
                size: 52
                photo: root.model.avatarPhoto
                initials: root.model.avatarInitials
                fill: root.model.avatarFill
            }
        }

        Column {
            anchors.left: ring.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Text {
                objectName: "settings-profile-name"
                width: parent.width
                text: root.model.nameText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                font.family: TextStyles.style("label").family
                font.weight: Font.Bold
                font.pixelSize: 17
                color: root.model.nameMuted ? Tokens.muted : Tokens.strong
                property bool muted: root.model.nameMuted
            }

            Text {
                objectName: "settings-profile-second"
                width: parent.width
                text: root.model.secondLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                font.family: TextStyles.style("small").family
                font.pixelSize: 14
                color: Tokens.muted
            }
        }

        TapHandler {
            onTapped: root.model.openEditor()
        }
    }
}

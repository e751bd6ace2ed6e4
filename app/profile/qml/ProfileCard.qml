import QtQuick

// The own chat profile at the top of the settings. Every text and state comes from the model.
Item {
    id: root
    required property QtObject model
    width: 360
    height: 400

    Rectangle {
        id: card
        objectName: "settings-profile-card"
        width: parent.width
        height: 84
        color: "#1B1B22"
        radius: 16

        Accessible.role: Accessible.Button
        Accessible.name: root.model.accessibleName

        Rectangle {
            id: ring
            width: 60
            height: 60
            radius: 30
            color: "transparent"
            border.width: 2
            border.color: "#5B6CFF"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter

            Avatar {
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
                font.bold: true
                font.pixelSize: 17
                color: root.model.nameMuted ? "#8A8A96" : "white"
                property bool muted: root.model.nameMuted
            }

            Text {
                objectName: "settings-profile-second"
                width: parent.width
                text: root.model.secondLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                color: "#8A8A96"
            }
        }

        TapHandler {
            onTapped: root.model.openEditor()
        }
    }

    Loader {
        anchors.fill: parent
        active: root.model.editorOpen
        sourceComponent: EditProfileScreen {
            onBack: root.model.closeEditor()
        }
    }
}

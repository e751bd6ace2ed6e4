import QtQuick
import QtQuick.Controls
import Varnok

// The public profile's handle, display name and bio, with the picture when editing. What is
// enabled and said is the form model's.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    Component.onDestruction: page.model.close()

    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: page.model.hint
        color: Tokens.muted
    }

    Row {
        visible: page.model.photoShown
        spacing: 12
        Rectangle {
            width: 56
            height: 56
            radius: 28
            clip: true
            color: Tokens.surface
            Text {
                anchors.centerIn: parent
                visible: avatar.status !== Image.Ready
                text: page.model.initialsText
                textFormat: Text.PlainText
                color: Tokens.strong
                font.weight: Font.DemiBold
            }
            Image {
                id: avatar
                anchors.fill: parent
                fillMode: Image.PreserveAspectCrop
                source: page.model.photoUrl
            }
        }
        Button {
            objectName: "form-photo"
            anchors.verticalCenter: parent.verticalCenter
            enabled: !page.model.saving
            icon.name: "camera"
            text: page.model.photoText
            onClicked: page.model.photoNow()
        }
    }

    Column {
        width: parent.width
        spacing: 4
        Text { width: parent.width; text: page.model.handleLabel; color: Tokens.muted; font.pixelSize: 12 }
        TextField {
            objectName: "form-handle"
            width: parent.width
            enabled: !page.model.saving
            leftPadding: atSign.width + 16
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            text: page.model.handle
            onTextEdited: {
                page.model.setHandle(text)
                if (text !== page.model.handle)
                    text = page.model.handle
            }
            Text {
                id: atSign
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                text: "@"
                color: Tokens.muted
            }
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: page.model.handleHelp
            color: Tokens.muted
            font.pixelSize: 12
        }
    }

    Column {
        width: parent.width
        spacing: 4
        Text { width: parent.width; text: page.model.nameLabel; color: Tokens.muted; font.pixelSize: 12 }
        TextField {
            objectName: "form-name"
            width: parent.width
            enabled: !page.model.saving
            text: page.model.name
            onTextEdited: {
                page.model.setName(text)
                if (text !== page.model.name)
                    text = page.model.name
            }
        }
    }

    Column {
        width: parent.width
        spacing: 4
        Text { width: parent.width; text: page.model.bioLabel; color: Tokens.muted; font.pixelSize: 12 }
        TextArea {
            objectName: "form-bio"
            width: parent.width
            enabled: !page.model.saving
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            text: page.model.bio
            onTextChanged: {
                page.model.setBio(text)
                if (text !== page.model.bio)
                    text = page.model.bio
            }
        }
    }

    Text {
        objectName: "form-error"
        width: parent.width
        visible: page.model.errorText !== ""
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: page.model.errorText
        color: Tokens.danger
    }

    Button {
        objectName: "form-save"
        width: parent.width
        highlighted: true
        enabled: page.model.saveEnabled
        text: page.model.saving ? "" : page.model.saveText
        BusyIndicator {
            anchors.centerIn: parent
            width: 24
            height: 24
            visible: page.model.saving
            running: visible
        }
        onClicked: page.model.saveNow()
    }
}

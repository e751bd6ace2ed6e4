import QtQuick
import QtQuick.Controls
import Varnok

// A further public profile: handle and display name, the last error, and Create.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    Connections {
        target: screen.model
        function onCloseRequested() { screen.back() }
    }
    OwnerPageBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: screen.model.title
        onBack: screen.back()
    }
    Column {
        anchors.top: bar.bottom
        x: 16
        width: parent.width - 32
        spacing: 12
        Text {
            width: parent.width
            text: screen.model.hint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.muted
            font.pixelSize: 14
        }
        Row {
            width: parent.width
            spacing: 4
            LayoutMirroring.enabled: false
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "@"
                color: Tokens.muted
                font.pixelSize: 16
            }
            TextField {
                objectName: "add-profile-handle"
                width: parent.width - 20
                placeholderText: screen.model.handleLabel
                maximumLength: 30
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                text: screen.model.handleText
                onTextEdited: screen.model.handleText = text
            }
        }
        Text {
            objectName: "add-profile-handle-help"
            width: parent.width
            text: screen.model.handleHelp
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: screen.model.handleBad ? Tokens.danger : Tokens.muted
            font.pixelSize: 13
        }
        TextField {
            objectName: "add-profile-name"
            width: parent.width
            placeholderText: screen.model.nameLabel
            maximumLength: 50
            text: screen.model.nameText
            onTextEdited: screen.model.nameText = text
        }
        Text {
            objectName: "add-profile-error"
            width: parent.width
            visible: text.length > 0
            text: screen.model.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.danger
            font.pixelSize: 14
        }
        Button {
            objectName: "add-profile-create"
            width: parent.width
            highlighted: true
            enabled: screen.model.canCreate
            text: screen.model.createText
            onClicked: screen.model.tapCreate()
            BusyIndicator {
                anchors.centerIn: parent
                width: 24
                height: 24
                visible: screen.model.busy
                running: visible
            }
        }
    }
}

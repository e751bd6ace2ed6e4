import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// Who can join a group, over its OpenGroupSettingsModel.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    AppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        backName: "openness-back"
        backTooltip: screen.model.backTooltip
        title: screen.model.title
        onBack: screen.back()
        Button {
            objectName: "save-openness"
            highlighted: true
            enabled: !screen.model.saving
            text: screen.model.saveText
            onClicked: screen.model.save()
        }
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 32
        clip: true

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12

            Row {
                objectName: "openness-choice"
                Layout.fillWidth: true
                spacing: 0
                Repeater {
                    model: [
                        { key: "openness-private", text: screen.model.privateText, icon: "lock", open: false },
                        { key: "openness-public", text: screen.model.publicText, icon: "globe", open: true }
                    ]
                    Button {
                        required property var modelData
                        objectName: modelData.key
                        width: column.width / 2
                        checkable: true
                        checked: screen.model.isPublic === modelData.open
                        icon.name: modelData.icon
                        text: modelData.text
                        onClicked: screen.model.isPublic = modelData.open
                    }
                }
            }
            Text {
                objectName: "openness-hint"
                Layout.fillWidth: true
                text: screen.model.choiceHint
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: 13
            }
            Text {
                Layout.fillWidth: true
                text: screen.model.nameLabel
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                color: Tokens.strong
            }
            TextField {
                objectName: "public-name"
                Layout.fillWidth: true
                maximumLength: screen.model.nameLimit
                text: screen.model.name
                onTextEdited: screen.model.name = text
            }
            Text {
                Layout.fillWidth: true
                text: screen.model.nameHint
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: 12
            }
            Text {
                Layout.fillWidth: true
                text: screen.model.aboutLabel
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                color: Tokens.strong
            }
            TextArea {
                objectName: "public-about"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(implicitHeight, 3 * font.pixelSize * 1.6)
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: screen.model.about
                onTextChanged: if (text !== screen.model.about) screen.model.about = text
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: approvalRow.implicitHeight + 24
                radius: 12
                color: Tokens.surface
                RowLayout {
                    id: approvalRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: screen.model.approvalTitle
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            color: Tokens.strong
                        }
                        Text {
                            Layout.fillWidth: true
                            text: screen.model.approvalHint
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            wrapMode: Text.Wrap
                            color: Tokens.muted
                            font.pixelSize: 13
                        }
                    }
                    Switch {
                        objectName: "join-approval"
                        checked: screen.model.approval
                        Accessible.name: screen.model.approvalTitle
                        onToggled: screen.model.approval = checked
                    }
                }
            }
        }
    }

    Connections {
        target: screen.model
        function onClosed() { screen.back() }
    }
}

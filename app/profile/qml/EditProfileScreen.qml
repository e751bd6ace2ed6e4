import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The own profile editor: the preview with its photo buttons, the name and about fields and
// the privacy note. The model decides every text and state.
Rectangle {
    id: screen
    objectName: "edit-profile-screen"
    required property QtObject model
    color: Tokens.page

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        ToolButton {
            id: backButton
            objectName: "edit-profile-back"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: screen.model.backLabel
            contentItem: Icon { name: "back"; size: 24; color: Tokens.strong }
            onClicked: screen.model.back()
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.right: save.left
            anchors.verticalCenter: parent.verticalCenter
            text: screen.model.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            color: Tokens.strong
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Button {
            id: save
            objectName: "edit-profile-save"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: screen.model.saveText
            enabled: !screen.model.busy
            onClicked: screen.model.save()
        }
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 560)
            x: (parent.width - width) / 2
            y: 24
            spacing: 8

            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 112
                implicitHeight: 112
                Avatar {
                    objectName: "profile-preview"
                    size: 112
                    initials: screen.model.previewInitials
                    fill: screen.model.previewFill
                    photo: screen.model.previewPhoto
                }
                RoundButton {
                    objectName: "choose-photo"
                    x: parent.width - width + 4
                    y: parent.height - height + 4
                    width: 40
                    height: 40
                    enabled: !screen.model.busy
                    Accessible.name: screen.model.choosePhotoTip
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: screen.model.choosePhotoTip
                    onClicked: screen.model.choosePhoto()
                    background: Rectangle {
                        radius: 20
                        color: Tokens.ink
                        opacity: parent.enabled ? 1 : 0.5
                    }
                    contentItem: Icon { name: "camera"; size: 20; color: Tokens.white }
                }
            }

            Button {
                objectName: "remove-photo"
                Layout.alignment: Qt.AlignHCenter
                visible: screen.model.hasPhoto
                enabled: !screen.model.busy
                flat: true
                text: screen.model.removePhotoText
                onClicked: screen.model.removePhoto()
            }

            Text {
                objectName: "photo-error"
                Layout.fillWidth: true
                visible: screen.model.error.length > 0
                text: screen.model.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Tokens.danger
            }

            Item { Layout.preferredHeight: 16 }

            Label {
                text: screen.model.nameLabel
                color: Tokens.muted
                textFormat: Text.PlainText
            }
            TextField {
                id: nameField
                objectName: "profile-name"
                Layout.fillWidth: true
                text: screen.model.name
                maximumLength: screen.model.nameLimit
                Accessible.name: screen.model.nameLabel
                onTextEdited: screen.model.name = nameField.text
            }
            Text {
                objectName: "profile-name-counter"
                Layout.alignment: Qt.AlignRight
                text: screen.model.nameCounter
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: TextStyles.style("small").size
            }

            Label {
                text: screen.model.aboutLabel
                color: Tokens.muted
                textFormat: Text.PlainText
            }
            TextArea {
                id: aboutField
                objectName: "profile-about"
                Layout.fillWidth: true
                Layout.minimumHeight: 40
                Layout.maximumHeight: 96
                text: screen.model.about
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                Accessible.name: screen.model.aboutLabel
                onTextChanged: {
                    if (aboutField.length > screen.model.aboutLimit)
                        aboutField.remove(screen.model.aboutLimit, aboutField.length)
                    if (screen.model.about !== aboutField.text)
                        screen.model.about = aboutField.text
                }
            }
            Text {
                Layout.alignment: Qt.AlignRight
                text: screen.model.aboutCounter
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: TextStyles.style("small").size
            }

            Item { Layout.preferredHeight: 8 }

            Text {
                objectName: "profile-privacy"
                Layout.fillWidth: true
                text: screen.model.privacyText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                color: Tokens.muted
                font.pixelSize: TextStyles.style("small").size
            }
        }
    }

    FileDialog {
        id: dialog
        parentWindow: screen.Window.window
        fileMode: FileDialog.OpenFile
        nameFilters: screen.model.picker.nameFilters
        onAccepted: screen.model.picker.accept(dialog.selectedFile)
        onRejected: screen.model.picker.cancel()
    }
    Connections {
        target: screen.model.picker
        function onChanged() {
            if (screen.model.picker.asking)
                dialog.open()
            else if (dialog.visible)
                dialog.close()
        }
    }
}

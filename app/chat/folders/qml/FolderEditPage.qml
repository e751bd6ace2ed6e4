import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// One folder's editor over its FolderEditModel; an empty page once the folder is gone.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    Connections {
        target: screen.model
        function onCloseRequested() { screen.back() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        AppBar {
            Layout.fillWidth: true
            backName: "folder-edit-back"
            backTooltip: screen.model.backTooltip
            title: screen.model.title
            onBack: screen.back()
            ToolButton {
                objectName: "folder-rename"
                visible: screen.model.exists
                icon.name: "edit"
                ToolTip.text: screen.model.renameTooltip
                Accessible.name: screen.model.renameTooltip
                onClicked: screen.model.rename()
            }
            ToolButton {
                objectName: "folder-delete"
                visible: screen.model.exists
                icon.name: "delete"
                destructive: true
                ToolTip.text: screen.model.deleteTooltip
                Accessible.name: screen.model.deleteTooltip
                onClicked: confirm.open()
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.margins: 16
            visible: screen.model.exists
            text: screen.model.heading
            textFormat: Text.PlainText
            color: Tokens.muted
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: screen.model.exists
            clip: true
            model: screen.model
            delegate: CheckDelegate {
                id: row
                required property string key
                required property string conversationId
                required property string title
                required property bool ticked
                objectName: key
                width: list.width
                height: 52
                leftPadding: 16
                rightPadding: 16
                font.pixelSize: 15
                text: title
                checkState: ticked ? Qt.Checked : Qt.Unchecked
                onToggled: screen.model.setChat(row.conversationId, checkState === Qt.Checked)
            }
        }
        Item { Layout.fillHeight: true; visible: !screen.model.exists }
    }

    Dialog {
        id: confirm
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, parent ? parent.width - 48 : 420)
        modal: true
        title: screen.model.deleteTitle
        contentItem: Text {
            text: screen.model.deleteBody
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Tokens.strong
        }
        footer: DialogButtonBox {
            Button {
                objectName: "folder-delete-cancel"
                text: screen.model.cancelText
                flat: true
                onClicked: confirm.close()
            }
            Button {
                objectName: "folder-delete-confirm"
                text: screen.model.deleteText
                highlighted: true
                destructive: true
                onClicked: {
                    confirm.close()
                    screen.model.confirmDelete()
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The add-to-folder bottom sheet of one chat, over its AddToFolderModel.
Popup {
    id: sheet
    required property QtObject model
    parent: Overlay.overlay
    width: parent ? parent.width : 0
    y: parent ? parent.height - height : 0
    modal: true
    padding: 0

    contentItem: ColumnLayout {
        spacing: 0
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            width: 36
            height: 4
            radius: 2
            color: Tokens.line
        }
        ListView {
            id: list
            objectName: "add-to-folder"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 480)
            interactive: contentHeight > height
            model: sheet.model
            header: Text {
                width: list.width
                padding: 16
                text: sheet.model.heading
                textFormat: Text.PlainText
                color: Tokens.strong
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            delegate: CheckDelegate {
                required property string key
                required property string folderId
                required property string name
                required property bool ticked
                objectName: key
                width: list.width
                height: 52
                leftPadding: 16
                rightPadding: 16
                font.pixelSize: 15
                text: name
                checkState: ticked ? Qt.Checked : Qt.Unchecked
                onToggled: sheet.model.setIn(folderId, checkState === Qt.Checked)
            }
            footer: ItemDelegate {
                objectName: "add-to-folder-new"
                width: list.width
                height: 60
                leftPadding: 16
                bottomPadding: 8
                font.pixelSize: 15
                icon.name: "folder-add"
                text: sheet.model.newFolderText
                onClicked: sheet.model.newFolder()
            }
        }
    }
}

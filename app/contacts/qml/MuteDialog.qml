import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// How long to mute: only a picked duration mutes; dismissing leaves the chat as it was.
Dialog {
    id: dialog
    required property QtObject model
    objectName: "mute-dialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 48 : 360)
    modal: true
    title: model.dialogTitle

    contentItem: ColumnLayout {
        spacing: 0
        Repeater {
            model: dialog.model.options
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                objectName: modelData.key
                Layout.fillWidth: true
                text: modelData.text
                onClicked: {
                    dialog.close()
                    dialog.model.choose(index)
                }
            }
        }
    }
}

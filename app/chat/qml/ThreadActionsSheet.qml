import QtQuick
import QtQuick.Controls

// The long-press sheet of a thread row, over any list of thread rows (its `model`).
Popup {
    id: sheet
    required property QtObject model
    property string conversationId
    property var actions: []
    function openFor(id) {
        conversationId = id
        actions = sheet.model.actionList(id)
        open()
    }
    parent: Overlay.overlay
    width: parent ? parent.width : 0
    y: parent ? parent.height - height : 0
    // Sized from the rows themselves: the popup's own implicit size stays at its padding here.
    height: actionColumn.implicitHeight + topPadding + bottomPadding
    modal: true
    Column {
        id: actionColumn
        width: parent.width
        Repeater {
            model: sheet.actions
            ItemDelegate {
                required property var modelData
                objectName: modelData.key
                width: parent.width
                text: modelData.text
                onClicked: {
                    sheet.close()
                    sheet.model.runAction(sheet.conversationId, modelData.key)
                }
            }
        }
    }
}

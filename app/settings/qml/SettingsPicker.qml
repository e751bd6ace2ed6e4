import QtQuick
import QtQuick.Controls
import Varnok

// A simple dialog of radio rows; choosing a row closes it with that row, dismissing gives none.
Dialog {
    id: dialog
    property bool shown
    property var rows: []
    signal chosen(string key)
    signal dismissed()
    modal: true
    visible: dialog.shown
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onRejected: dialog.dismissed()

    contentItem: Column {
        Repeater {
            model: dialog.rows
            SettingsRadio {
                required property var modelData
                objectName: modelData.key
                width: dialog.availableWidth
                text: modelData.label
                checked: modelData.selected
                onChosen: dialog.chosen(modelData.key)
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Varnok

// A question before a destructive step: cancel answers no, the filled button in the
// destructive colour answers yes.
Dialog {
    id: dialog
    property bool shown
    property string text
    property string cancelLabel
    property string confirmLabel
    property string confirmKey
    signal answered(bool yes)
    modal: true
    visible: dialog.shown
    anchors.centerIn: parent
    width: 420
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onRejected: dialog.answered(false)

    contentItem: Column {
        spacing: 16
        Text {
            width: dialog.availableWidth
            text: dialog.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            color: Tokens.strong
            font.pixelSize: 15
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Button {
                objectName: dialog.confirmKey + "-cancel"
                flat: true
                text: dialog.cancelLabel
                onClicked: dialog.answered(false)
            }
            Button {
                objectName: dialog.confirmKey
                text: dialog.confirmLabel
                onClicked: dialog.answered(true)
                contentItem: Text {
                    text: dialog.confirmLabel
                    textFormat: Text.PlainText
                    color: Tokens.white
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 88
                    implicitHeight: 40
                    radius: 12
                    color: Tokens.destructive
                }
            }
        }
    }
}

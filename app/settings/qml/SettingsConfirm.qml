import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
    width: Math.min(420, parent ? parent.width - 48 : 420)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onRejected: dialog.answered(false)

    contentItem: Text {
        text: dialog.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Tokens.strong
        font.pixelSize: 15
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: dialog.confirmKey + "-cancel"
            flat: true
            text: dialog.cancelLabel
            onClicked: dialog.answered(false)
        }
        Button {
            objectName: dialog.confirmKey
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            text: dialog.confirmLabel
            onClicked: dialog.answered(true)
            contentItem: Text {
                text: dialog.confirmLabel
                textFormat: Text.PlainText
                color: Tokens.white
                font.pixelSize: 15
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
            }
            background: Rectangle { radius: 12; color: Tokens.destructive; implicitHeight: 40 }
        }
    }
}

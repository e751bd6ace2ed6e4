import QtQuick
import QtQuick.Controls
import Varnok

// A computer was linked to the account from another device: dismiss, or see the devices. Any
// other way of closing counts as a dismissal.
Dialog {
    id: dialog
    required property QtObject watch
    objectName: "new-computer"
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 420)
    modal: true
    visible: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onRejected: dialog.watch.answer(false)

    contentItem: Column {
        spacing: 14

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: dialog.watch.dialogIcon
            size: 40
            color: Tokens.danger
        }
        Label {
            width: parent.width
            text: dialog.watch.dialogTitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Tokens.strong
        }
        Label {
            width: parent.width
            text: dialog.watch.dialogBody
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.strong
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "new-computer-dismiss"
            text: dialog.watch.dismissText
            flat: true
            onClicked: dialog.watch.answer(false)
        }
        Button {
            objectName: "new-computer-see"
            text: dialog.watch.seeText
            highlighted: true
            onClicked: dialog.watch.answer(true)
        }
    }
}

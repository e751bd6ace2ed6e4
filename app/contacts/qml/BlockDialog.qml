import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// Asks before blocking; only the filled button blocks.
Dialog {
    id: dialog
    required property QtObject model
    objectName: "block-dialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
    modal: true
    title: model.blockDialogTitle

    contentItem: Text {
        text: dialog.model.blockDialogBody
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Tokens.strong
    }
    footer: DialogButtonBox {
        Button {
            objectName: "block-cancel"
            text: dialog.model.cancelText
            flat: true
            onClicked: dialog.close()
        }
        Button {
            id: confirm
            objectName: "block-confirm"
            text: dialog.model.blockConfirmText
            onClicked: {
                dialog.close()
                dialog.model.confirmBlock()
            }
            background: Rectangle {
                radius: 10
                color: Tokens.danger
                opacity: confirm.down ? 0.85 : 1
            }
            contentItem: Text {
                text: confirm.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Tokens.white
                font.weight: Font.DemiBold
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Varnok

// Asks before leaving; only the filled button leaves.
Dialog {
    id: dialog
    required property QtObject model
    objectName: "leave-dialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
    modal: true
    title: model.leaveTitle

    contentItem: Text {
        text: dialog.model.leaveBody
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Tokens.strong
    }
    footer: DialogButtonBox {
        Button {
            objectName: "leave-cancel"
            text: dialog.model.cancelText
            flat: true
            onClicked: dialog.close()
        }
        Button {
            id: confirm
            objectName: "leave-confirm"
            text: dialog.model.leaveConfirmText
            onClicked: {
                dialog.close()
                dialog.model.confirmLeave()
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

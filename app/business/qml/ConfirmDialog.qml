import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// A yes-or-no question whose yes is a filled button in the danger colour; dismissing is no.
Dialog {
    id: dialog
    property string body
    property string okText
    property string cancelText
    property var onYes: null

    function ask(question, cancel, yes) {
        dialog.title = question.title
        dialog.body = question.body
        dialog.okText = question.ok
        dialog.cancelText = cancel
        dialog.onYes = yes
        dialog.open()
    }

    objectName: "seat-confirm"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 32 : 420)
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    contentItem: Text {
        LayoutMirroring.enabled: L10n.rightToLeft
        horizontalAlignment: Text.AlignLeft
        text: dialog.body
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Tokens.ink
    }
    footer: DialogButtonBox {
        Button {
            objectName: "seat-confirm-cancel"
            text: dialog.cancelText
            flat: true
            onClicked: dialog.close()
        }
        Button {
            id: ok
            objectName: "seat-confirm-ok"
            text: dialog.okText
            contentItem: Text {
                text: ok.text
                textFormat: Text.PlainText
                color: Tokens.onDanger
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle { radius: 8; color: Tokens.danger }
            onClicked: {
                const yes = dialog.onYes
                dialog.onYes = null
                dialog.close()
                if (yes) yes()
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The page's yes-or-no question; a dismissal answers no.
Item {
    id: holder
    required property QtObject question
    anchors.fill: parent

    Dialog {
        id: dialog
        objectName: "creator-confirm"
        anchors.centerIn: parent
        width: Math.min(holder.width - 48, 420)
        modal: true
        visible: holder.question.asking
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onRejected: holder.question.answer(false)

        contentItem: ColumnLayout {
            spacing: 12
            Label {
                text: holder.question.title
                font.pixelSize: TextStyles.style("label").size * 1.25
                font.weight: Font.DemiBold
                color: Tokens.strong
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
            Label {
                text: holder.question.body
                color: Tokens.muted
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "confirm-no"
                flat: true
                text: holder.question.cancelText
                onClicked: holder.question.answer(false)
            }
            Button {
                objectName: holder.question.confirmKey
                highlighted: true
                text: holder.question.confirmText
                onClicked: holder.question.answer(true)
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// Whether to sign a slot out; a dismissal answers no.
Item {
    id: holder
    required property QtObject model

    Dialog {
        id: dialog
        objectName: "sign-out-confirm"
        anchors.centerIn: parent
        width: Math.min(holder.width - 48, 420)
        modal: true
        visible: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onRejected: holder.model.confirm(false)

        contentItem: ColumnLayout {
            spacing: 12
            Label {
                text: holder.model.confirmTitle
                font.pixelSize: TextStyles.style("label").size * 1.25
                font.weight: Font.DemiBold
                color: Tokens.strong
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "sign-out-text"
                text: holder.model.confirmText
                color: Tokens.muted
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "sign-out-no"
                text: holder.model.confirmNo
                flat: true
                onClicked: holder.model.confirm(false)
            }
            Button {
                id: yes
                objectName: "sign-out-yes"
                leftPadding: 20
                rightPadding: 20
                text: holder.model.confirmTitle
                onClicked: holder.model.confirm(true)
                contentItem: Text {
                    text: yes.text
                    textFormat: Text.PlainText
                    color: Tokens.onDanger
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 40
                    radius: 20
                    color: Tokens.danger
                }
            }
        }
    }
}

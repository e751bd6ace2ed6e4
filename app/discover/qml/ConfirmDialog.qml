import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// A question with Cancel and a confirm button, the confirm one filled in red for a harmful act.
Rectangle {
    id: dialog
    required property QtObject model
    objectName: "confirm-dialog"
    implicitHeight: column.implicitHeight + 48
    color: Tokens.surface
    radius: 16

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: dialog.width - 48
        spacing: 16
        Text {
            objectName: "confirm-text"
            Layout.fillWidth: true
            text: dialog.model.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.strong
            font.pixelSize: 16
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "confirm-cancel"
                text: dialog.model.cancelText
                flat: true
                onClicked: dialog.model.answer(false)
            }
            Button {
                id: yes
                objectName: "confirm-yes"
                text: dialog.model.confirmText
                onClicked: dialog.model.answer(true)
                contentItem: Text {
                    text: yes.text
                    textFormat: Text.PlainText
                    color: dialog.model.danger ? Tokens.onDanger : Tokens.onAccentFill
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.weight: Font.DemiBold
                }
                background: Rectangle {
                    implicitWidth: 88
                    implicitHeight: 40
                    radius: 20
                    color: dialog.model.danger ? Tokens.destructive : Tokens.accentFill
                }
            }
        }
    }
}

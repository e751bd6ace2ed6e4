import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// A message with one OK button under an optional icon: why a reel is shown, and other notices.
Rectangle {
    id: dialog
    required property QtObject model
    objectName: "info-dialog"
    implicitHeight: column.implicitHeight + 48
    color: Tokens.surface
    radius: 16

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: dialog.width - 48
        spacing: 12
        Icon {
            visible: dialog.model.icon.length > 0
            name: dialog.model.icon
            size: 32
            color: Tokens.ink
        }
        Text {
            objectName: "info-title"
            Layout.fillWidth: true
            visible: text.length > 0
            horizontalAlignment: Text.AlignLeft
            text: dialog.model.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.strong
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "info-text"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            text: dialog.model.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.muted
        }
        Button {
            objectName: "info-dialog-ok"
            Layout.alignment: Qt.AlignRight
            highlighted: true
            text: dialog.model.ok
            onClicked: dialog.model.dismiss()
        }
    }
}

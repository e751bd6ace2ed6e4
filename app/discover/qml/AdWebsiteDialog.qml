import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The notice before the app is left for an advertiser's website, with the full address.
Rectangle {
    id: dialog
    required property QtObject model
    objectName: "ad-website"
    implicitHeight: column.implicitHeight + 48
    color: Tokens.surface
    radius: 16

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: dialog.width - 48
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: dialog.model.title
            wrapMode: Text.Wrap
            color: Tokens.strong
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Text {
            Layout.fillWidth: true
            text: dialog.model.text
            wrapMode: Text.Wrap
            color: Tokens.muted
        }
        // Left to right whatever the language: an address reads that way.
        TextEdit {
            objectName: "ad-website-url"
            Layout.fillWidth: true
            LayoutMirroring.enabled: false
            horizontalAlignment: TextEdit.AlignLeft
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAnywhere
            text: dialog.model.address
            color: Tokens.strong
            font.family: "monospace"
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "ad-website-cancel"
                flat: true
                text: dialog.model.cancelText
                onClicked: dialog.model.dismiss()
            }
            Button {
                objectName: "ad-website-continue"
                highlighted: true
                text: dialog.model.continueText
                onClicked: dialog.model.proceed()
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// A seat's new label; the model sends only a changed one.
Dialog {
    id: dialog
    required property QtObject model
    property string seatId

    function ask(id) {
        dialog.seatId = id
        field.text = dialog.model.seatLabel(id)
        dialog.open()
        field.forceActiveFocus()
    }

    objectName: "rename-dialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 32 : 420)
    modal: true
    title: dialog.model.texts.rename
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    contentItem: ColumnLayout {
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 6
        TextField {
            id: field
            objectName: "rename-label"
            Layout.fillWidth: true
            placeholderText: dialog.model.texts.seatName
            maximumLength: dialog.model.texts.maxLabel
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            text: dialog.model.texts.labelHint
            textFormat: Text.PlainText
            color: Tokens.muted
            font.pixelSize: 12
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "rename-cancel"
            text: dialog.model.texts.cancel
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "rename-save"
            text: dialog.model.texts.save
            onClicked: {
                dialog.close()
                dialog.model.rename(dialog.seatId, field.text)
            }
        }
    }
}

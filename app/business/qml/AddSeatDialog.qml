import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// A new seat's label and role; agent is chosen at start and owner is never offered.
Dialog {
    id: dialog
    required property QtObject model
    property string role: "agent"
    signal added(string label, string role)

    function ask() {
        field.text = ""
        dialog.role = "agent"
        dialog.open()
        field.forceActiveFocus()
    }

    objectName: "add-seat-dialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 32 : 420)
    modal: true
    title: dialog.model.texts.add
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    contentItem: ColumnLayout {
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 6
        TextField {
            id: field
            objectName: "seat-label"
            Layout.fillWidth: true
            placeholderText: dialog.model.texts.seatName
            maximumLength: dialog.model.texts.maxLabel
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            text: dialog.model.texts.labelHint
            textFormat: Text.PlainText
            color: Tokens.muted
            font.pixelSize: 12
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.topMargin: 8
            text: dialog.model.texts.roleHeading
            textFormat: Text.PlainText
            color: Tokens.strong
            font.weight: Font.DemiBold
        }
        Repeater {
            model: dialog.model.addRoles()
            RadioDelegate {
                required property var modelData
                objectName: "add-role-" + modelData.role
                Layout.fillWidth: true
                checked: dialog.role === modelData.role
                onClicked: dialog.role = modelData.role
                contentItem: ColumnLayout {
                    spacing: 0
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        text: modelData.title
                        textFormat: Text.PlainText
                        color: Tokens.ink
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        text: modelData.hint
                        textFormat: Text.PlainText
                        color: Tokens.muted
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "seat-add-cancel"
            text: dialog.model.texts.cancel
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "seat-add-ok"
            text: dialog.model.texts.add
            enabled: dialog.model.labelOk(field.text)
            onClicked: {
                dialog.close()
                dialog.added(field.text, dialog.role)
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// The case's labels: a chip per label in use or chosen, a field that adds one, then save.
Popup {
    id: dialog
    required property QtObject model
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 32 : 420)
    modal: true
    padding: 20
    background: Rectangle { color: Tokens.surface; radius: 16; border.color: Tokens.line }
    onOpened: field.clear()

    ColumnLayout {
        objectName: "labels-dialog"
        // Popups sit on the window's overlay, outside the screen's mirrored layout.
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        width: dialog.availableWidth
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: dialog.model.title
            textFormat: Text.PlainText
            color: Tokens.strong
            font.pixelSize: 17
            font.bold: true
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: dialog.model.chips
                Button {
                    required property var modelData
                    required property int index
                    objectName: "label-chip-" + index
                    checkable: true
                    checked: modelData.on
                    text: modelData.label
                    background: Rectangle {
                        radius: 14
                        color: parent.checked ? Tokens.accentFill : Tokens.page
                        border.color: parent.checked ? Tokens.accentFill : Tokens.line
                    }
                    contentItem: RowLayout {
                        spacing: 4
                        Icon {
                            visible: modelData.on
                            name: "check"
                            size: 14
                            color: Tokens.onAccentFill
                        }
                        Text {
                            text: modelData.label
                            textFormat: Text.PlainText
                            color: modelData.on ? Tokens.onAccentFill : Tokens.ink
                            font.pixelSize: 13
                        }
                    }
                    onClicked: dialog.model.toggle(modelData.label)
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            TextField {
                id: field
                objectName: "label-field"
                Layout.fillWidth: true
                placeholderText: dialog.model.hint
                maximumLength: dialog.model.maxLength
                color: Tokens.ink
                onAccepted: if (dialog.model.add(text)) clear()
            }
            ToolButton {
                objectName: "label-add"
                ToolTip.text: dialog.model.addTip
                Accessible.name: dialog.model.addTip
                contentItem: Icon { name: "add"; size: 20; color: Tokens.ink }
                onClicked: if (dialog.model.add(field.text)) field.clear()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "labels-cancel"
                flat: true
                text: dialog.model.cancelText
                onClicked: dialog.close()
            }
            Button {
                objectName: "labels-save"
                highlighted: true
                text: dialog.model.saveText
                onClicked: {
                    dialog.model.save(field.text)
                    dialog.close()
                }
            }
        }
    }
}

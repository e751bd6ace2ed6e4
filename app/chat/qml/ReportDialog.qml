import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// Report an account: a reason, the block box and, for the urgent reasons, the emergency line.
Dialog {
    id: dialog
    property QtObject model: null
    width: Math.min(480, parent ? parent.width - 32 : 480)
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    // The overlay is outside the screen, so the tokens are given here too.
    palette.text: Tokens.strong
    palette.windowText: Tokens.strong
    palette.buttonText: Tokens.strong
    palette.button: Tokens.surface
    palette.base: Tokens.surface
    palette.window: Tokens.surface
    palette.light: Tokens.surface
    palette.midlight: Tokens.page
    background: Rectangle {
        color: Tokens.surface
        radius: 16
        border.color: Tokens.line
    }
    title: model ? model.title : ""
    onClosed: if (model) model.cancel()

    Connections {
        target: dialog.model
        function onClosed() { dialog.close() }
    }

    contentItem: Flickable {
        objectName: "report-dialog"
        // Popups sit on the window's overlay, outside the screen's mirrored layout.
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        implicitHeight: Math.min(body.implicitHeight, 460)
        contentHeight: body.implicitHeight
        clip: true
        ColumnLayout {
            id: body
            width: parent.width
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: dialog.model ? dialog.model.privacyNote : ""
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Tokens.muted
            }
            Repeater {
                model: dialog.model ? dialog.model.reasons : []
                ItemDelegate {
                    required property var modelData
                    objectName: "report-reason-" + modelData.code
                    Layout.fillWidth: true
                    highlighted: modelData.selected
                    Accessible.checkable: true
                    Accessible.checked: modelData.selected
                    text: (modelData.selected ? "✓ " : "") + modelData.text
                    onClicked: dialog.model.chooseCode(modelData.code)
                }
            }
            CheckBox {
                objectName: "report-block"
                text: dialog.model ? dialog.model.blockText : ""
                checked: dialog.model ? dialog.model.block : false
                onToggled: dialog.model.block = checked
            }
            Label {
                objectName: "report-emergency"
                Layout.fillWidth: true
                visible: dialog.model ? dialog.model.emergencyVisible : false
                text: dialog.model ? dialog.model.emergencyText : ""
                wrapMode: Text.WordWrap
                font.weight: Font.Bold
                color: Tokens.danger
            }
        }
    }
    footer: RowLayout {
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "report-cancel"
            flat: true
            text: dialog.model ? dialog.model.cancelText : ""
            onClicked: dialog.model.cancel()
        }
        Button {
            objectName: "report-send"
            highlighted: true
            palette.button: Tokens.danger
            enabled: dialog.model ? dialog.model.reportEnabled : false
            text: dialog.model ? dialog.model.reportText : ""
            onClicked: dialog.model.report()
        }
        Item { width: 8 }
    }
}

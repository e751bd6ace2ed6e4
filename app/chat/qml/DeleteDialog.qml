import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// Delete one message: for me, or for everyone while the model allows it.
Dialog {
    id: dialog
    property QtObject model: null
    width: 440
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

    contentItem: Label {
        objectName: "delete-dialog"
        // Popups sit on the window's overlay, outside the screen's mirrored layout.
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        text: dialog.model ? dialog.model.body : ""
        wrapMode: Text.WordWrap
    }
    footer: RowLayout {
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "delete-cancel"
            flat: true
            text: dialog.model ? dialog.model.cancelText : ""
            onClicked: dialog.model.cancel()
        }
        Button {
            objectName: "delete-for-me"
            flat: true
            text: dialog.model ? dialog.model.meText : ""
            onClicked: dialog.model.choose("me")
        }
        Button {
            objectName: "delete-for-everyone"
            visible: dialog.model ? dialog.model.everyoneVisible : false
            highlighted: true
            palette.button: Tokens.danger
            text: dialog.model ? dialog.model.everyoneText : ""
            onClicked: dialog.model.choose("all")
        }
        Item { width: 8 }
    }
}

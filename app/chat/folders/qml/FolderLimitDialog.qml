import QtQuick
import QtQuick.Controls
import Varnok

// A reached limit, over its LimitDialogModel.
Dialog {
    id: dialog
    required property QtObject model
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
    modal: true
    title: model.title
    onRejected: model.close()

    contentItem: Text {
        objectName: "limit-text"
        text: dialog.model.text
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Tokens.strong
    }
    footer: DialogButtonBox {
        Button {
            objectName: "limit-ok"
            text: dialog.model.okText
            onClicked: dialog.model.close()
        }
    }
}

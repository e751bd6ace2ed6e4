import QtQuick
import QtQuick.Controls
import Varnok
import Varnok.Chat

// A sticker or GIF in a message; a long press on the loaded picture offers to keep it.
Item {
    id: view
    required property var model
    required property string messageId
    objectName: "sticker-message-" + messageId
    implicitWidth: model.side
    implicitHeight: model.state === "loading" ? model.loadingHeight
                  : model.state === "loaded" ? model.side : line.implicitHeight
    Component.onCompleted: model.load()

    BusyIndicator {
        anchors.centerIn: parent
        visible: view.model.state === "loading"
        running: visible
    }
    Text {
        id: line
        visible: view.model.message.length > 0
        width: view.model.side
        wrapMode: Text.Wrap
        text: view.model.message
        textFormat: Text.PlainText
        font.italic: view.model.messageItalic
        color: Tokens.muted
    }
    AnimatedPicture {
        anchors.fill: parent
        visible: view.model.state === "loaded"
        source: view.model.bytes
        radius: view.model.radius
        Accessible.role: Accessible.Graphic
        Accessible.name: view.model.label
        TapHandler {
            enabled: view.model.keepable
            onLongPressed: view.model.longPress()
        }
    }
    OneRowSheet {
        sheetKey: "keep-sheet"
        rowKey: "keep-row"
        icon: view.model.keepIcon
        text: view.model.keepText
        shown: view.model.keepSheetOpen
        onAccepted: view.model.keep()
        onDismissed: view.model.dismissKeep()
    }
}

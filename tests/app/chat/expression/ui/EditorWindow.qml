import QtQuick
import "qrc:/varnok/chat"

// The sticker editor over a window, as the panel opens it.
Item {
    id: root
    required property QtObject editor
    StickerEditor { editor: root.editor }
}

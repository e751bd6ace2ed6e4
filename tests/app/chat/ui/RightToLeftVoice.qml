import QtQuick
import "qrc:/varnok/chat"

// A voice message as a right-to-left bubble lays it out.
Item {
    id: root
    required property QtObject model
    required property string messageId
    width: 300
    height: 80
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    VoiceMessageView {
        model: root.model
        messageId: root.messageId
    }
}

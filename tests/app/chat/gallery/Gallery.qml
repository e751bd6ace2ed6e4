import QtQuick
import Varnok
import Varnok.L10n
import "qrc:/varnok/chat"
import "qrc:/varnok/shell"

// The review window: the chat list alone, or three conversations side by side.
Rectangle {
    id: root
    required property QtObject list
    required property var conversations
    required property QtObject messenger
    color: Tokens.page
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Loader {
        anchors.fill: parent
        active: root.list !== null
        sourceComponent: ChatsScreen { model: root.list }
    }
    Row {
        anchors.fill: parent
        spacing: 1
        visible: root.conversations.length > 0
        Repeater {
            model: root.conversations
            delegate: ConversationScreen {
                required property var modelData
                model: modelData
                // One conversation alone fills the window; three share it.
                width: root.conversations.length === 1 ? root.width : (root.width - 2) / 3
                height: root.height
            }
        }
    }
    SnackHost {
        anchors.fill: parent
        messenger: root.messenger
    }
}

import QtQuick
import Varnok
import Varnok.L10n
import "qrc:/varnok/calls"

// The review window: one call screen, the calls tab, or a bar above a plain page.
Rectangle {
    id: root
    required property string kind
    required property QtObject model
    color: Tokens.page
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Loader {
        anchors.fill: parent
        sourceComponent: root.kind === "call" ? call
                       : root.kind === "group" ? group
                       : root.kind === "tab" ? tab : bar
    }
    Component { id: call; CallScreen { model: root.model } }
    Component { id: group; GroupCallScreen { model: root.model } }
    Component { id: tab; CallsScreen { model: root.model } }
    Component {
        id: bar
        Column {
            OngoingCallBar {
                width: root.width
                scope: root.model
            }
            Text {
                width: root.width
                padding: 24
                text: "Chats"
                color: Tokens.strong
                font.pixelSize: 26
                font.weight: Font.Bold
            }
        }
    }
}

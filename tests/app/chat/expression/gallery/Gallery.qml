import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.Chat
import Varnok.L10n
import "qrc:/varnok/chat"

// The review window: the panel under a stand-in composer, or a column of sticker messages.
Rectangle {
    id: root
    required property string kind
    required property var panel
    required property var messages
    color: Tokens.page
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    ColumnLayout {
        anchors.fill: parent
        visible: root.kind === "panel"
        spacing: 0
        Item { Layout.fillWidth: true; Layout.fillHeight: true }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: Tokens.surface
            border.color: Tokens.line
        }
        ExpressionPanel {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            panel: root.panel
        }
    }

    Flow {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 24
        visible: root.kind === "messages"
        Repeater {
            model: root.messages
            StickerMessageView {
                required property var modelData
                required property int index
                model: modelData
                messageId: "m" + index
            }
        }
    }
}

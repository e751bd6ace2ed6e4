import QtQuick
import "qrc:/varnok/chat"

// The panel under the rest of a screen, as the conversation shows it.
Item {
    id: root
    required property QtObject panel
    ExpressionPanel {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
        panel: root.panel
    }
}

import QtQuick
import "qrc:/varnok/chat"

// The panel as a right-to-left window root lays it out.
Item {
    id: root
    required property QtObject panel
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    ExpressionPanel {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
        panel: root.panel
    }
}

import QtQuick
import "qrc:/varnok/chat"

// The topics list as a right-to-left window root lays it out.
Item {
    id: root
    required property QtObject model
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    TopicsScreen {
        anchors.fill: parent
        model: root.model
    }
}

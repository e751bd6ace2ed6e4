import QtQuick
import "qrc:/varnok/calls"

// A call page as a right-to-left window root lays it out.
Item {
    id: root
    required property QtObject model
    required property string page
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    Loader {
        anchors.fill: parent
        sourceComponent: root.page === "call" ? call : tab
    }
    Component { id: call; CallScreen { model: root.model } }
    Component { id: tab; CallsScreen { model: root.model } }
}

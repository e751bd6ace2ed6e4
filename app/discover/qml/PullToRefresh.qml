import QtQuick
import QtQuick.Controls

// Over the top of a Flickable: a pull past 72 px asks for a refresh, and the indicator stays
// until the model says the refresh is over.
Item {
    id: pull
    required property Flickable flickable
    required property bool refreshing
    signal pulled()

    objectName: "pull-to-refresh"
    width: parent ? parent.width : 0
    height: pull.refreshing ? 40 : 0

    Connections {
        target: pull.flickable
        function onDragEnded() {
            if (pull.flickable.contentY - pull.flickable.originY < -72)
                pull.pulled()
        }
    }
    BusyIndicator {
        objectName: "pull-indicator"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 4
        height: 32
        visible: pull.refreshing
        running: visible
    }
}

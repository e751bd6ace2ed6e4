import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/discover"

// One reels tab of a profile: the spinner, the failure or empty text, or the grid.
Item {
    id: tab
    required property QtObject tabModel
    implicitHeight: tab.tabModel.state === "grid" ? grid.contentHeight : 120
    Component.onCompleted: tab.tabModel.start()

    BusyIndicator {
        anchors.centerIn: parent
        visible: tab.tabModel.state === "loading"
        running: visible
    }
    Text {
        objectName: "reel-tab-text"
        anchors.centerIn: parent
        width: parent.width - 32
        visible: text.length > 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: tab.tabModel.stateText
        textFormat: Text.PlainText
        color: Tokens.muted
        font.pixelSize: 16
    }
    ReelGrid {
        id: grid
        anchors.fill: parent
        visible: tab.tabModel.state === "grid"
        interactive: false
        gridModel: tab.tabModel.grid
    }
}

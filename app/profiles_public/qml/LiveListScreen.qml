import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/discover"

// The lives on air now: two columns of tiles three quarters as wide as they are high.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    OwnerPageBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: screen.model.title
        onBack: screen.back()
        Button {
            objectName: "go-live"
            visible: screen.model.showGoLive
            flat: true
            onClicked: screen.model.goLive()
            contentItem: Row {
                spacing: 6
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "video"
                    size: 20
                    color: Tokens.strong
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: screen.model.goLiveText
                    textFormat: Text.PlainText
                    color: Tokens.strong
                    font.pixelSize: 15
                }
            }
        }
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: screen.model.loading
        running: visible
    }
    GridView {
        id: grid
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        clip: true
        cellWidth: width / 2
        cellHeight: cellWidth / 0.75
        model: screen.model.tiles
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY < -72) screen.model.pull()
        delegate: LiveTile {
            required property var modelData
            required property int index
            width: grid.cellWidth - 8
            height: grid.cellHeight - 8
            tile: modelData
            onAirText: screen.model.onAirText
            onTapped: screen.model.open(index)
        }
        header: Text {
            width: grid.width
            height: visible ? 160 : 0
            visible: screen.model.failed || screen.model.empty
            objectName: screen.model.failed ? "live-list-failed" : "live-list-empty"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            text: screen.model.failed ? screen.model.failedText : screen.model.emptyText
            textFormat: Text.PlainText
            color: Tokens.muted
            font.pixelSize: 16
        }
    }
}

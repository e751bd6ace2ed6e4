import QtQuick
import QtQuick.Controls
import QtMultimedia
import Varnok

// The clips played in a row, each within its trim; a spinner while a clip opens.
Rectangle {
    id: page
    required property QtObject model
    signal back()
    color: "black"
    Component.onCompleted: {
        page.model.setVideoSink(video.videoSink)
        page.model.start()
    }
    Component.onDestruction: page.model.close()

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        ToolButton {
            objectName: "page-back"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            onClicked: page.back()
            contentItem: Icon {
                name: "close"
                size: 24
                color: "white"
            }
        }
        Text {
            anchors.centerIn: parent
            text: page.model.title
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
    }

    VideoOutput {
        id: video
        objectName: "clips-preview-video"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        visible: !page.model.loading
        fillMode: VideoOutput.PreserveAspectFit
    }
    BusyIndicator {
        objectName: "clips-preview-spinner"
        anchors.centerIn: parent
        visible: page.model.loading
        running: visible
    }
}

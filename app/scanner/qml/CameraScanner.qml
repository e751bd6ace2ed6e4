import QtQuick
import QtMultimedia
import Varnok

// The camera's picture, cropped to fill its area; without a camera a line of text on black.
Rectangle {
    id: view
    required property QtObject scanner
    objectName: "link-camera"
    color: "black"
    radius: 16
    clip: true

    VideoOutput {
        id: preview
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
        visible: view.scanner.available
        Component.onCompleted: {
            view.scanner.useVideoSink(preview.videoSink)
            view.scanner.start()
        }
    }

    Text {
        anchors.centerIn: parent
        width: parent.width - 32
        visible: !view.scanner.available
        text: view.scanner.noCameraText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Tokens.white
        font.pixelSize: 15
    }
}

import QtQuick
import QtMultimedia

// One live video track covering its box; the host's own front camera shows mirrored.
VideoOutput {
    id: view
    property QtObject track
    fillMode: VideoOutput.PreserveAspectCrop
    transform: Scale {
        origin.x: view.width / 2
        xScale: view.track && view.track.mirrored ? -1 : 1
    }
    onTrackChanged: if (view.track) view.track.attach(view.videoSink)
    Component.onCompleted: if (view.track) view.track.attach(view.videoSink)
}

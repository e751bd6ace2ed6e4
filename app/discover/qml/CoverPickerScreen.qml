import QtQuick
import QtQuick.Controls
import Varnok

// The cover of a video reel: the frame at the slider's position with the reel's texts over it,
// and the button that takes it.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    Component.onCompleted: page.model.start()
    Component.onDestruction: page.model.close()

    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: page.model.hint
        color: Tokens.muted
    }
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: page.model.previewWidth
        height: page.model.previewHeight
        radius: 16
        clip: true
        color: "black"
        Image {
            objectName: "cover-frame"
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            source: page.model.frameSource
        }
        ReelTextLayer {
            anchors.fill: parent
            model: page.model.layer
        }
    }
    Slider {
        objectName: "cover-slider"
        width: parent.width
        from: 0
        to: page.model.sliderTo
        value: page.model.position
        Accessible.name: page.model.positionLabel
        onMoved: page.model.setPosition(value)
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: page.model.positionLabel
        color: Tokens.muted
    }
    Button {
        objectName: "cover-use"
        anchors.horizontalCenter: parent.horizontalCenter
        enabled: page.model.useEnabled
        text: page.model.useText
        onClicked: page.model.useNow()
    }
}

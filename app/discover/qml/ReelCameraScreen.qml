import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Varnok
import Varnok.Filters
import "qrc:/varnok/filters"

// The reel camera: the preview (or the problem) in the middle, the budget above, the record row
// below. What shows and what is enabled is the screen model's.
Rectangle {
    id: page
    required property QtObject model
    signal back()
    color: "black"
    Component.onCompleted: {
        page.model.setPreview(preview.videoSink)
        page.model.begin()
    }
    Component.onDestruction: page.model.close()

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        ToolButton {
            id: backButton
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
            objectName: "camera-remaining"
            anchors.centerIn: parent
            text: page.model.title
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        ToolButton {
            id: flip
            objectName: "camera-flip"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            visible: page.model.flipVisible
            enabled: page.model.flipEnabled
            Accessible.name: page.model.flipText
            ToolTip.text: page.model.flipText
            ToolTip.visible: hovered
            onClicked: page.model.flip()
            contentItem: Icon {
                name: "swap"
                size: 24
                color: flip.enabled ? "white" : "#80ffffff"
            }
        }
    }

    Item {
        id: middle
        anchors.top: bar.bottom
        anchors.bottom: controls.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 8

        Item {
            id: frame
            anchors.centerIn: parent
            readonly property real shape: page.model.aspect > 0 ? page.model.aspect : 0.5625
            width: Math.min(middle.width, middle.height * shape)
            height: width / shape
            visible: page.model.previewVisible
            clip: true
            VideoOutput {
                id: preview
                objectName: "camera-preview"
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectCrop
            }
            // The look over the live picture, and the warp over that, each drawn only while it
            // changes something.
            ShaderEffectSource {
                id: previewLayer
                anchors.fill: parent
                visible: false
                sourceItem: preview
                hideSource: page.model.colourVisible
                live: true
            }
            FilterPreview {
                id: colour
                objectName: "camera-colour"
                anchors.fill: parent
                visible: page.model.colourVisible
                source: page.model.colourVisible ? previewLayer : null
            }
            ShaderEffectSource {
                id: colourLayer
                anchors.fill: parent
                visible: false
                sourceItem: page.model.colourVisible ? colour : preview
                hideSource: page.model.warping
                live: true
            }
            FaceWarpView {
                id: warp
                objectName: "camera-warp"
                anchors.fill: parent
                visible: page.model.warping
                source: page.model.warping ? colourLayer : null
            }
            FaceStickerPainter {
                id: faceStickers
                objectName: "camera-face-layer"
                anchors.fill: parent
                visible: page.model.faceLayerVisible
            }
            Component.onCompleted: page.model.attachLayers(colour, warp, faceStickers)
        }

        BusyIndicator {
            anchors.centerIn: parent
            visible: page.model.phase === "opening"
            running: visible
        }

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 360)
            spacing: 16
            visible: page.model.problemVisible
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "video-off"
                size: 48
                color: "white"
            }
            Text {
                objectName: "camera-problem"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.model.problemText
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 15
            }
            Button {
                objectName: "camera-try-again"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: page.model.tryAgainVisible
                text: page.model.tryAgainText
                onClicked: page.model.tryAgain()
            }
        }
    }

    Column {
        id: controls
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 12

        // The look strip.
        Item {
            objectName: "camera-looks"
            width: parent.width
            height: visible ? 64 : 0
            visible: page.model.looksVisible
            enabled: page.model.looksEnabled
            FilterChipStrip {
                anchors.fill: parent
                chooser: page.model.lookStrip
            }
        }
        // And the face strip this one, while tracking runs.
        Item {
            objectName: "camera-face"
            width: parent.width
            height: visible ? 64 : 0
            visible: page.model.facesVisible
            enabled: page.model.looksEnabled
            FilterChipStrip {
                anchors.fill: parent
                chooser: page.model.faceStrip
            }
        }

        ProgressBar {
            id: progressBar
            objectName: "camera-progress"
            width: parent.width
            from: 0
            to: 1
            value: page.model.progress
            background: Rectangle {
                implicitHeight: 4
                radius: 2
                color: "#40ffffff"
            }
            contentItem: Item {
                implicitHeight: 4
                Rectangle {
                    width: progressBar.visualPosition * parent.width
                    height: parent.height
                    radius: 2
                    color: page.model.recording ? Tokens.danger : "white"
                }
            }
        }
        Text {
            objectName: "camera-clips-line"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.model.clipsLine
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 13
        }

        Item {
            width: parent.width
            height: 88
            ToolButton {
                id: galleryButton
                objectName: "camera-gallery"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: (parent.width - record.width) / 2 - 12
                height: parent.height
                enabled: page.model.galleryEnabled
                text: page.model.galleryText
                Accessible.name: page.model.galleryText
                onClicked: page.model.gallery()
                contentItem: Column {
                    spacing: 4
                    Icon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "photos"
                        size: 28
                        color: galleryButton.enabled ? "white" : "#80ffffff"
                    }
                    Text {
                        width: parent.width
                        text: galleryButton.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignHCenter
                        color: galleryButton.enabled ? "white" : "#80ffffff"
                        font.pixelSize: 12
                    }
                }
            }
            RoundButton {
                id: record
                objectName: "camera-record"
                anchors.centerIn: parent
                width: 76
                height: 76
                enabled: page.model.recordEnabled
                Accessible.name: page.model.recordText
                ToolTip.text: page.model.recordText
                ToolTip.visible: hovered
                onClicked: page.model.tapRecord()
                onPressAndHold: page.model.pressRecord()
                onReleased: page.model.releaseRecord()
                background: Rectangle {
                    radius: width / 2
                    color: "transparent"
                    border.color: "white"
                    border.width: 4
                }
                contentItem: Item {
                    Rectangle {
                        anchors.centerIn: parent
                        width: page.model.recording ? 28 : 56
                        height: width
                        radius: page.model.recording ? 4 : width / 2
                        color: record.enabled ? Tokens.danger : "#80ff0000"
                    }
                }
            }
            Button {
                objectName: "camera-next"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                enabled: page.model.nextEnabled
                highlighted: true
                text: page.model.nextText
                onClicked: page.model.next()
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtMultimedia
import Varnok

// One reel: the card with its media, veil and info, and the dock under it.
Item {
    id: page
    required property QtObject model
    property real topInset: 0

    Rectangle {
        objectName: "next-card"
        anchors.fill: card
        anchors.topMargin: 10
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: -8
        radius: 20
        color: Tokens.fade(Tokens.accentFill, 0.35)
    }

    Rectangle {
        id: card
        objectName: "reel-card"
        anchors.top: parent.top
        anchors.topMargin: page.topInset + 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: dock.top
        anchors.margins: 8
        radius: 20
        clip: true
        color: Tokens.mediaBackdrop

        Image {
            anchors.fill: parent
            visible: !page.model.isPhotos && !page.model.showVideo && source != ""
            source: page.model.coverSource
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: false
        }

        VideoOutput {
            id: output
            objectName: "reel-video"
            anchors.fill: parent
            visible: page.model.showVideo
            fillMode: VideoOutput.PreserveAspectFit
            Component.onCompleted: page.model.attachVideo(output.videoSink)
            // The page outlives its card: its player must stop drawing into a sink going away.
            Component.onDestruction: page.model.detachVideo(output.videoSink)
        }

        SwipeView {
            id: photos
            anchors.fill: parent
            visible: page.model.isPhotos
            currentIndex: page.model.photoIndex
            onCurrentIndexChanged: page.model.photoIndex = currentIndex
            Repeater {
                model: page.model.isPhotos ? page.model.photoSources : []
                delegate: Image {
                    required property string modelData
                    source: modelData
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: false
                }
            }
        }

        // Over the picture itself, so texts sit where the author placed them.
        ReelTextLayer {
            x: page.model.showVideo ? output.contentRect.x : 0
            y: page.model.showVideo ? output.contentRect.y : 0
            width: page.model.showVideo ? output.contentRect.width : parent.width
            height: page.model.showVideo ? output.contentRect.height : parent.height
            model: page.model.textLayer
        }

        Text {
            objectName: "photo-counter"
            visible: text.length > 0
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 12
            text: page.model.photoCounter
            textFormat: Text.PlainText
            color: Tokens.onMedia
            font.pixelSize: 14
        }

        Row {
            objectName: "photo-dots"
            visible: page.model.photoSources.length > 1
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            spacing: 6
            Repeater {
                model: page.model.photoSources.length
                delegate: Rectangle {
                    required property int index
                    width: index === page.model.photoIndex ? 16 : 6
                    height: 6
                    radius: 3
                    color: index === page.model.photoIndex ? Tokens.accentFill : Tokens.onMediaMuted
                }
            }
        }

        BusyIndicator {
            objectName: "reel-spinner"
            anchors.centerIn: parent
            visible: page.model.showSpinner
            running: visible
        }

        Icon {
            objectName: "reel-play"
            anchors.centerIn: parent
            visible: page.model.paused
            name: "play"
            size: 72
            color: Tokens.onMedia
        }

        Item {
            objectName: "captions-toggle"
            visible: page.model.showCaptionsToggle
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            width: 44
            height: 44
            Accessible.role: Accessible.Button
            Accessible.name: page.model.captionsTooltip
            ToolTip.visible: hover.hovered
            ToolTip.text: page.model.captionsTooltip
            Icon {
                anchors.centerIn: parent
                name: page.model.captionsOn ? "captions" : "captions-off"
                color: Tokens.onMedia
            }
            HoverHandler { id: hover }
            // An exclusive grab: the card's own tap (pause) must not see this one too.
            TapHandler {
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onTapped: page.model.toggleCaptions()
            }
        }

        TapHandler {
            onTapped: page.model.tap()
        }

        Column {
            id: info
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            anchors.bottomMargin: page.model.photoSources.length > 1 ? 28 : 16
            spacing: 4
            // The full width, so a mirrored layout starts the chip at the right edge: a column
            // does not mirror where its children sit.
            Row {
                objectName: "creator-chip"
                width: parent.width
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.model.handle
                    textFormat: Text.PlainText
                    color: Tokens.onMedia
                    font.pixelSize: 16
                    font.bold: true
                    // Takes the press, so the card's own tap (pause) does not see it too.
                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.model.openAuthor()
                    }
                }
                Button {
                    objectName: "reel-follow"
                    visible: page.model.showFollow
                    text: page.model.followText
                    onClicked: page.model.act("follow")
                }
            }
            Text {
                width: parent.width
                visible: text.length > 0
                text: page.model.caption
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: Tokens.onMedia
                font.pixelSize: 15
            }
            Text {
                width: parent.width
                // Set, not natural: the catalogue's label follows the layout's direction.
                horizontalAlignment: Text.AlignLeft
                text: page.model.categoryText
                textFormat: Text.PlainText
                color: Tokens.onMediaMuted
                font.pixelSize: 13
            }
        }

        Rectangle {
            objectName: "reel-veil"
            anchors.fill: parent
            visible: page.model.veiled
            color: Qt.rgba(Tokens.mediaBackdrop.r, Tokens.mediaBackdrop.g, Tokens.mediaBackdrop.b, 0.94)
            TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds }
            Column {
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 12
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "eye-off"
                    size: 48
                    color: Tokens.onMedia
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: page.model.veilTitle
                    textFormat: Text.PlainText
                    color: Tokens.onMedia
                    font.pixelSize: 18
                    font.bold: true
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: page.model.veilText
                    textFormat: Text.PlainText
                    color: Tokens.onMediaMuted
                }
                Button {
                    objectName: "reel-veil-show"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: page.model.veilShow
                    onClicked: page.model.showSensitive()
                }
            }
        }
    }

    ActionDock {
        id: dock
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        entries: page.model.dock
        onActed: function(key) { page.model.act(key) }
    }
}

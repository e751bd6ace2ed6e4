import QtQuick
import QtQuick.Controls
import QtMultimedia
import Varnok

// A sponsored reel in the viewer: its media with the "Sponsored" flag, the advertiser, the
// caption, the ad button and the options. The page model decides what shows.
Item {
    id: page
    required property QtObject model

    Rectangle {
        id: card
        objectName: "ad-card"
        anchors.fill: parent
        anchors.topMargin: page.model.topInset + 8
        anchors.margins: 8
        radius: 20
        clip: true
        color: Tokens.mediaBackdrop

        Image {
            anchors.fill: parent
            visible: !page.model.videoReady && source != ""
            source: page.model.picture
            fillMode: page.model.fitWhole ? Image.PreserveAspectFit : Image.PreserveAspectCrop
            asynchronous: true
            cache: false
        }
        VideoOutput {
            id: output
            anchors.fill: parent
            visible: page.model.videoReady
            fillMode: VideoOutput.PreserveAspectCrop
            Component.onCompleted: page.model.setVideoSink(output.videoSink)
        }
        TapHandler {
            onTapped: page.model.tap()
        }
        BusyIndicator {
            objectName: "ad-spinner"
            anchors.centerIn: parent
            visible: page.model.spinnerShown
            running: visible
        }
        Icon {
            objectName: "ad-play"
            anchors.centerIn: parent
            visible: page.model.playMarkShown
            name: "play"
            size: 72
            color: Tokens.onMedia
        }

        SponsoredLabel {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.margins: 12
            text: page.model.sponsoredText
        }
        ToolButton {
            objectName: "ad-more"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 4
            Accessible.name: page.model.optionsTooltip
            ToolTip.text: page.model.optionsTooltip
            ToolTip.visible: hovered
            onClicked: {
                page.model.pause()
                page.model.optionsPressed()
            }
            contentItem: Icon {
                name: "more"
                size: 24
                color: Tokens.onMedia
            }
        }

        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            spacing: 8
            Row {
                objectName: "ad-advertiser"
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.model.advertiserName
                    textFormat: Text.PlainText
                    color: Tokens.onMedia
                    font.pixelSize: 16
                    font.bold: true
                }
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: page.model.verified
                    name: "check"
                    size: 16
                    color: Tokens.onMedia
                }
                TapHandler {
                    onTapped: {
                        page.model.pause()
                        page.model.advertiserPressed()
                    }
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
            AdButton {
                width: parent.width
                iconName: page.model.buttonIcon
                text: page.model.buttonLabel
                onClicked: {
                    page.model.pause()
                    page.model.buttonPressed()
                }
            }
        }
    }
}

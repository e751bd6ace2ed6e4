import QtQuick
import QtQuick.Controls
import QtMultimedia
import Varnok
import Varnok.Media

// A video of a protected chat: played in place from its decrypted copy, never saved or shared.
SecureScreen {
    id: screen
    objectName: "protected-video"
    required property QtObject model
    signal back()
    on: true

    Rectangle {
        anchors.fill: parent
        color: Tokens.mediaBackdrop
    }

    Rectangle {
        id: bar
        objectName: "protected-video-bar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        color: Tokens.mediaBackdrop
        z: 1
        ToolButton {
            id: backButton
            objectName: "protected-video-close"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: screen.model.closeText
            ToolTip.text: screen.model.closeText
            contentItem: Icon { name: "close"; size: 24; color: Tokens.onMedia }
            onClicked: screen.back()
        }
        Text {
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: backButton.right
            anchors.right: parent.right
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            verticalAlignment: Text.AlignVCenter
            text: screen.model.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Tokens.onMedia
            font.pixelSize: 18
        }
    }

    MediaPlayer {
        id: player
        source: screen.model.source
        videoOutput: output
        onMediaStatusChanged: screen.model.playerChanged(player.mediaStatus, player.error)
        onErrorOccurred: function(code, text) { screen.model.playerChanged(player.mediaStatus, code) }
    }

    Connections {
        target: screen.model
        function onChanged() {
            if (screen.model.playing)
                player.play()
            else if (player.playbackState === MediaPlayer.PlayingState)
                player.pause()
        }
    }

    VideoOutput {
        id: output
        objectName: "protected-video-output"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        fillMode: VideoOutput.PreserveAspectFit
        visible: screen.model.showVideo
        MouseArea {
            anchors.fill: parent
            onClicked: screen.model.tap()
        }
    }

    BusyIndicator {
        objectName: "protected-video-spinner"
        anchors.centerIn: parent
        running: visible
        visible: screen.model.showSpinner
        color: Tokens.onMedia
    }

    Text {
        objectName: "protected-video-unavailable"
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        visible: screen.model.showUnavailable
        text: screen.model.unavailableText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Tokens.onMediaMuted
        font.pixelSize: 15
    }
}

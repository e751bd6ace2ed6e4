import QtQuick
import QtQuick.Controls
import Varnok

// The home shell's reels area: the feed under a 52-point header.
Rectangle {
    id: tab
    required property QtObject model
    color: Tokens.mediaBackdrop

    BusyIndicator {
        objectName: "reels-spinner"
        anchors.centerIn: parent
        visible: tab.model.state === "loading"
        running: visible
    }

    Button {
        objectName: "reels-failed"
        anchors.centerIn: parent
        visible: tab.model.state === "failed"
        text: tab.model.failedText
        flat: true
        onClicked: tab.model.retry()
    }

    Text {
        objectName: "reels-empty"
        anchors.centerIn: parent
        width: parent.width - 64
        visible: tab.model.state === "empty"
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: tab.model.emptyText
        textFormat: Text.PlainText
        color: Tokens.onMediaMuted
    }

    Loader {
        anchors.fill: parent
        active: tab.model.state === "viewer" && tab.model.viewer !== null
        sourceComponent: ReelsViewer { model: tab.model.viewer }
    }

    Item {
        objectName: "reels-header"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 52
        FeedSwitch {
            anchors.centerIn: parent
            following: tab.model.following
            followingLabel: tab.model.followingLabel
            forYouLabel: tab.model.forYouLabel
            onPicked: function(following) { tab.model.switchTo(following) }
        }
    }

    ReelSheetLayer {
        anchors.fill: parent
        host: tab.model.sheets
    }
}

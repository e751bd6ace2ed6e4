import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/profiles_public"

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
        sourceComponent: ReelsViewer {
            model: tab.model.viewer
            backdrop: Tokens.mediaBackdrop
        }
    }

    // Start to end: the mark, the lives, the feed switch centred in the room left, search and
    // upload.
    Item {
        objectName: "reels-header"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 52

        VMark {
            id: mark
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
        }
        HeaderButton {
            id: live
            objectName: "reels-live"
            anchors.left: mark.right
            anchors.leftMargin: 4
            tip: tab.model.liveTooltip
            onClicked: tab.model.openLive()
            OnAirGlyph {
                anchors.centerIn: parent
                size: 14
                colour: Tokens.onMedia
            }
        }
        Item {
            anchors.left: live.right
            anchors.right: search.left
            height: parent.height
            FeedSwitch {
                anchors.centerIn: parent
                following: tab.model.following
                followingLabel: tab.model.followingLabel
                forYouLabel: tab.model.forYouLabel
                onPicked: function(following) { tab.model.switchTo(following) }
            }
        }
        HeaderButton {
            id: search
            objectName: "reels-search"
            anchors.right: upload.left
            tip: tab.model.searchTooltip
            glyph: "search"
            onClicked: tab.model.search()
        }
        HeaderButton {
            id: upload
            objectName: "reels-upload"
            anchors.right: parent.right
            anchors.rightMargin: 4
            tip: tab.model.uploadTooltip
            glyph: "add-box"
            onClicked: tab.model.upload()
        }
    }

    component HeaderButton: ToolButton {
        id: button
        property string tip
        property string glyph
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44
        Accessible.name: button.tip
        ToolTip.text: button.tip
        ToolTip.visible: hovered
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                visible: button.glyph.length > 0
                name: button.glyph
                size: 24
                color: Tokens.onMedia
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: tab.model.sheets !== null
        sourceComponent: ReelSheetLayer { host: tab.model.sheets }
    }
}

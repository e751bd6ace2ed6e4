import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/discover"

// A live as its host or a viewer: the top row, the card with the video and what floats on it,
// and the dock of the role's actions.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.mediaBackdrop

    Item {
        id: top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        MouseArea {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: hostRow.width
            height: hostRow.height
            visible: !screen.model.host
            onClicked: screen.model.openHost()
            Row {
                id: hostRow
                spacing: 8
                PublicAvatar {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 36
                    photo: screen.model.hostAvatar
                    initials: screen.model.hostHandle.replace(/[^A-Za-z0-9]/g, "").slice(0, 1).toUpperCase()
                }
                NameWithBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, screen.width - 160)
                    text: screen.model.hostHandle
                    verified: screen.model.hostVerified
                    color: Tokens.onMedia
                }
            }
        }
        ToolButton {
            objectName: "live-close"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            ToolTip.text: screen.model.closeTip
            ToolTip.visible: hovered
            Accessible.name: screen.model.closeTip
            onClicked: screen.model.act("live-close")
            contentItem: Icon {
                name: "close"
                size: 24
                color: Tokens.onMedia
            }
        }
    }

    Rectangle {
        id: card
        objectName: "live-card"
        anchors.top: top.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: dock.top
        anchors.margins: 8
        radius: 20
        color: "black"
        clip: true

        LiveVideoView {
            anchors.fill: parent
            visible: screen.model.showVideo
            track: screen.model.video
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12
            visible: screen.model.statusText.length > 0
            BusyIndicator {
                objectName: "live-connecting"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: screen.model.connecting
                running: visible
            }
            Text {
                objectName: screen.model.failed ? "live-failed"
                            : screen.model.ended ? "live-ended" : "live-status"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: screen.model.statusText
                textFormat: Text.PlainText
                color: Tokens.onMedia
                font.pixelSize: 16
            }
        }
        OnAirMarker {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.margins: 12
            text: screen.model.onAirText
        }
        Column {
            objectName: "gift-burst-" + screen.model.shownGift
            anchors.centerIn: parent
            visible: screen.model.shownGift.length > 0
            spacing: 8
            scale: 1
            GiftIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                gift: screen.model.shownGift
                size: 96
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: screen.model.shownGiftName
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 22
                font.weight: Font.Bold
            }
            // Each new gift grows in again from a third of its size.
            NumberAnimation on scale {
                id: burst
                from: 0.3
                to: 1.0
                duration: 500
                easing.type: Easing.OutElastic
            }
            onObjectNameChanged: if (visible) burst.restart()
        }
        Repeater {
            model: screen.model.floatingHearts
            delegate: Icon {
                required property var modelData
                objectName: "heart-" + modelData.id
                name: "heart-filled"
                size: modelData.size
                color: Tokens.brand
                opacity: modelData.opacity
                // From the bottom end corner, which is the left one right to left.
                x: LayoutMirroring.enabled ? 24 - modelData.drift
                                           : card.width - 24 - width + modelData.drift
                y: card.height - 24 - height - modelData.rise
            }
        }
        Text {
            objectName: "live-title"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 16
            anchors.rightMargin: 72
            anchors.bottomMargin: 16
            visible: screen.model.showTitle
            text: screen.model.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
    }

    ActionDock {
        id: dock
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        entries: screen.model.dock
        onActed: function(key) { screen.model.act(key) }
    }

    ReelSheetLayer {
        anchors.fill: parent
        host: screen.model.sheets
    }
}

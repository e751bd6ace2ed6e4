import QtQuick
import QtQuick.Layouts
import QtMultimedia
import Varnok
import Varnok.Calls
import "qrc:/varnok/chat"

// The one-to-one call page, full-screen above the home shell. Everything it shows comes from
// the model; this file lays it out.
Rectangle {
    id: screen
    required property QtObject model
    objectName: "call-screen"
    color: Tokens.callBackground

    Component.onCompleted: Qt.callLater(screen.model.shown)

    VideoOutput {
        id: remote
        objectName: "call-remote-video"
        anchors.fill: parent
        visible: screen.model.remoteVideo
        fillMode: screen.model.remoteFitWhole ? VideoOutput.PreserveAspectFit
                                              : VideoOutput.PreserveAspectCrop
    }
    VideoRenderer {
        objectName: "call-remote-renderer"
        videoSink: remote.videoSink
        track: screen.model.remoteTrack
    }
    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 180
        visible: screen.model.remoteVideo
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.55) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 220
        visible: screen.model.remoteVideo
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.6) }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 32
        anchors.bottomMargin: 32
        spacing: 12
        visible: screen.model.hasCall

        Avatar {
            Layout.alignment: Qt.AlignHCenter
            visible: screen.model.showAvatar
            size: screen.height >= 560 ? 112 : 56
            Layout.preferredWidth: size
            Layout.preferredHeight: size
            initials: screen.model.peerInitials
            fill: screen.model.peerFill
            photo: screen.model.peerPhoto
        }
        Text {
            objectName: "call-peer"
            Layout.fillWidth: true
            Layout.leftMargin: screen.model.sideMargin
            Layout.rightMargin: screen.model.sideMargin
            text: screen.model.peerName
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: "white"
            font.family: "Outfit"
            font.pixelSize: 30
            font.weight: Font.Bold
        }
        Text {
            objectName: "call-status"
            Layout.fillWidth: true
            Layout.leftMargin: screen.model.sideMargin
            Layout.rightMargin: screen.model.sideMargin
            text: screen.model.status
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            color: screen.model.remoteVideo ? "white" : "#D8CCF0"
            font.pixelSize: 17
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            Icon { name: "lock"; size: 16; color: Tokens.brand }
            Text {
                text: screen.model.encrypted
                textFormat: Text.PlainText
                color: Tokens.brand
                font.pixelSize: 14
            }
        }
        Item { Layout.fillHeight: true }
        Flow {
            id: controls
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: screen.width - 32
            Layout.preferredWidth: Math.min(implicitWidthOfControls, screen.width - 32)
            readonly property real implicitWidthOfControls: {
                let w = 0
                for (let i = 0; i < repeater.count; ++i)
                    w += repeater.itemAt(i) ? repeater.itemAt(i).width + spacing : 0
                return Math.max(0, w - spacing)
            }
            spacing: screen.model.ringingIn ? 64 : 10
            Repeater {
                id: repeater
                model: screen.model.controls
                delegate: CallRoundButton {
                    required property var modelData
                    control: modelData
                    onPressed: key => screen.model.press(key)
                }
            }
        }
    }

    Rectangle {
        objectName: "call-preview"
        visible: screen.model.preview
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 16
        anchors.rightMargin: 16
        width: 110
        height: 160
        radius: 16
        color: "black"
        clip: true
        VideoOutput {
            id: local
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectFit
            transform: Scale { xScale: -1; origin.x: local.width / 2 }
        }
        VideoRenderer {
            objectName: "call-preview-renderer"
            videoSink: local.videoSink
            track: screen.model.localTrack
        }
        Rectangle {
            objectName: "call-preview-flip"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 6
            width: 32
            height: 32
            radius: 16
            color: Qt.rgba(0, 0, 0, 0.45)
            Accessible.role: Accessible.Button
            Accessible.name: screen.model.flipTip
            Icon { anchors.centerIn: parent; name: "swap"; size: 18; color: "white" }
            MouseArea { anchors.fill: parent; onClicked: screen.model.flip() }
        }
    }

    Rectangle {
        objectName: "call-minimize"
        visible: screen.model.minimizable
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 12
        width: 44
        height: 44
        radius: 22
        color: Qt.rgba(1, 1, 1, 0.12)
        Accessible.role: Accessible.Button
        Accessible.name: screen.model.minimizeTip
        Icon { anchors.centerIn: parent; name: "chevron-down"; size: 26; color: "white" }
        MouseArea { anchors.fill: parent; onClicked: screen.model.minimize() }
    }

    Loader {
        anchors.fill: parent
        active: screen.model.sheet.length > 0
        sourceComponent: CallMoreSheet {
            objectName: screen.model.sheet === "more" ? "call-more-sheet" : "audio-route-sheet"
            items: screen.model.sheetItems
            onChosen: key => screen.model.choose(key)
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.Chat

// One voice message: play button, the waveform that fills in, the time and the speed.
Item {
    id: view
    required property var model
    required property string messageId
    property color ink: Tokens.strong

    objectName: "voice-" + messageId
    implicitWidth: 230
    implicitHeight: view.model.unavailable ? gone.implicitHeight : row.implicitHeight

    Text {
        id: gone
        objectName: "voice-unavailable-" + view.messageId
        visible: view.model.unavailable
        width: parent.width
        text: view.model.unavailableText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.italic: true
        color: view.ink
    }

    RowLayout {
        id: row
        visible: !view.model.unavailable
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 6

        ToolButton {
            objectName: "voice-play-" + view.messageId
            implicitWidth: 40
            implicitHeight: 40
            ToolTip.text: view.model.playTooltip
            ToolTip.visible: hovered
            Accessible.name: view.model.playTooltip
            onClicked: view.model.toggle()
            contentItem: Item {
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    visible: view.model.loading
                    running: visible
                }
                Icon {
                    anchors.centerIn: parent
                    visible: !view.model.loading
                    name: view.model.playing ? "pause" : "play"
                    size: 30
                    color: view.ink
                    mirrored: view.LayoutMirroring.enabled
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            LevelBars {
                Layout.fillWidth: true
                Layout.preferredHeight: 28
                levels: view.model.levels
                progress: view.model.progress
                playedColor: view.ink
                restColor: "#550A2B38"
            }
            Text {
                objectName: "voice-time-" + view.messageId
                text: view.model.timeText
                textFormat: Text.PlainText
                font.pixelSize: 12
                opacity: 0.8
                color: view.ink
            }
        }
        Button {
            objectName: "voice-speed-" + view.messageId
            flat: true
            implicitWidth: Math.max(44, implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: Math.max(36, implicitContentHeight + topPadding + bottomPadding)
            text: view.model.speedText
            Accessible.name: view.model.speedLabel
            onClicked: view.model.cycleSpeed()
        }
    }
}

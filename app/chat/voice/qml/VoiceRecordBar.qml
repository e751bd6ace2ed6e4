import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.Chat

// The row that takes the composer's place while a voice message is recorded.
Rectangle {
    id: bar
    required property var model
    objectName: "voice-bar"
    implicitHeight: 56
    color: Tokens.surface

    Rectangle {
        width: parent.width
        height: 1
        color: Tokens.line
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 10

        RoundButton {
            objectName: "voice-delete"
            flat: true
            enabled: bar.model.deleteEnabled
            icon.name: "delete"
            icon.color: Tokens.danger
            ToolTip.text: bar.model.deleteTooltip
            ToolTip.visible: hovered
            Accessible.name: bar.model.deleteTooltip
            onClicked: bar.model.cancel()
        }
        Rectangle {
            objectName: "voice-dot"
            implicitWidth: 14
            implicitHeight: 14
            radius: 7
            color: bar.model.dotLive ? Tokens.danger : Tokens.muted
        }
        Text {
            objectName: "voice-clock"
            text: bar.model.clockText
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: Tokens.ink
            Accessible.role: Accessible.StaticText
            Accessible.name: bar.model.clockLabel
        }
        LevelBars {
            objectName: "voice-levels"
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            levels: bar.model.recentLevels
            playedColor: Tokens.ink
            restColor: Tokens.ink
            progress: 1
        }
        RoundButton {
            objectName: "voice-send"
            enabled: bar.model.sendEnabled
            icon.name: "send"
            icon.color: "white"
            ToolTip.text: bar.model.sendTooltip
            ToolTip.visible: hovered
            Accessible.name: bar.model.sendTooltip
            background: Rectangle {
                radius: width / 2
                color: "#FF5A3C"
                opacity: parent.enabled ? 1 : 0.5
            }
            onClicked: bar.model.send()
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Varnok

// The app lock's cover: opaque, full-window, above every popup of the window. Only the lock
// prompt lies above it.
Item {
    id: gate
    required property QtObject model
    objectName: "app-lock"
    parent: Overlay.overlay
    anchors.fill: parent
    z: 100000
    visible: gate.model.covered

    Rectangle {
        anchors.fill: parent
        // The brand's dark, which the window also shows while the app restores its session.
        color: Tokens.snack
    }

    // Nothing under the cover is reached: presses, wheels and hovers end here.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => wheel.accepted = true
    }

    Column {
        anchors.centerIn: parent
        spacing: 20

        IconItem {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "lock"
            size: 56
            color: Tokens.white
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: gate.model.lockedText
            textFormat: Text.PlainText
            color: Tokens.white
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }

        Button {
            objectName: "app-lock-unlock"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            onClicked: gate.model.ask()
            contentItem: Row {
                spacing: 8
                IconItem {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "fingerprint"
                    size: 24
                    color: Tokens.white
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: gate.model.unlockText
                    textFormat: Text.PlainText
                    color: Tokens.white
                    font.pixelSize: 16
                }
            }
            background: Rectangle {
                radius: height / 2
                color: "transparent"
                border.color: Tokens.white
                border.width: 1
                implicitWidth: 160
                implicitHeight: 44
            }
        }
    }

    // It asks once the frame that shows the cover is on screen.
    Connections {
        target: gate.Window.window
        enabled: gate.visible && gate.model.askAfterFrame
        function onFrameSwapped() { gate.model.frameShown() }
    }
}

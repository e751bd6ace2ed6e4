import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Varnok

// The app lock's cover: opaque, full-window, a popup of its own so that it lies above every other
// popup of the window. Only the lock prompt lies above it.
Popup {
    id: gate
    required property QtObject model
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    z: 100000
    padding: 0
    modal: true
    dim: false
    closePolicy: Popup.NoAutoClose
    visible: gate.model.covered
    // Opaque at once: a fade would show the screens through it.
    enter: Transition {}
    exit: Transition {}
    // The brand's dark, which the window also shows while the app restores its session.
    background: Rectangle {
        color: Tokens.snack
    }

    contentItem: Item {
        objectName: "app-lock"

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

            Icon {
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
                    Icon {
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

        // It asks once the frame that shows the cover is drawn.
        readonly property QtObject shownIn: Window.window
        onShownInChanged: gate.model.watchWindow(shownIn)
    }
}

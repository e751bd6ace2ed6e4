import QtQuick
import QtQuick.Controls
import Varnok
import Varnok.Chat

// A round video note: the video inside its ring, a play mark while paused and the time pill.
Item {
    id: view
    required property var model
    required property string messageId

    objectName: "note-" + messageId
    implicitWidth: view.model.ringSize
    implicitHeight: view.model.ringSize
    Component.onCompleted: {
        view.model.setVideoSink(output.videoSink)
        view.model.begin()
    }

    Accessible.role: Accessible.Button
    Accessible.name: view.model.accessibleLabel
    Accessible.onPressAction: view.model.tap()

    NoteRing {
        anchors.fill: parent
        value: view.model.progress
        stroke: 3
        color: "#FF5A3C"
        track: "transparent"
    }

    Item {
        id: circle
        anchors.centerIn: parent
        width: view.model.diameter
        height: view.model.diameter

        RoundVideo {
            id: output
            anchors.fill: parent
            fill: "#22113D"
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: view.model.loading
            running: visible
        }
        Text {
            anchors.centerIn: parent
            width: parent.width - 24
            visible: view.model.failed
            text: view.model.unavailableText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Qt.rgba(1, 1, 1, 0.7)
        }
        Icon {
            anchors.centerIn: parent
            visible: view.model.playIconShown
            name: "play"
            size: 56
            color: Qt.rgba(1, 1, 1, 0.7)
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            width: time.implicitWidth + 12
            height: time.implicitHeight + 4
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.6)
            Text {
                id: time
                anchors.centerIn: parent
                text: view.model.timeText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "white"
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: view.model.tap()
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.Chat

// The full-screen recorder of a round video note over its VideoNoteRecorderModel.
Rectangle {
    id: page
    required property QtObject model
    signal closeRequested()

    objectName: "video-note-recorder"
    color: "#22113D"
    Component.onCompleted: page.model.setVideoSink(preview.videoSink)

    readonly property int circle: page.model.diameter(page.width, page.height - bar.height)

    Rectangle {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        color: "transparent"
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            spacing: 8
            ToolButton {
                objectName: "note-close"
                onClicked: page.closeRequested()
                contentItem: Icon {
                    name: "close"
                    size: 24
                    color: "white"
                }
            }
            Text {
                Layout.fillWidth: true
                text: page.model.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "white"
                font.pixelSize: 18
            }
        }
    }

    ColumnLayout {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        spacing: 16

        Item { Layout.fillHeight: true }

        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: page.circle + 12
            implicitHeight: page.circle + 12

            NoteRing {
                objectName: "note-ring"
                anchors.fill: parent
                value: page.model.ringValue
                stroke: 5
                color: Tokens.danger
                track: Qt.rgba(1, 1, 1, 0.2)
            }
            Item {
                objectName: "note-circle"
                anchors.centerIn: parent
                width: page.circle
                height: page.circle

                RoundVideo {
                    id: preview
                    anchors.fill: parent
                    visible: page.model.previewShown
                    fill: "black"
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: page.model.spinnerShown
                    running: visible
                }
                Text {
                    objectName: "note-camera-failed"
                    anchors.centerIn: parent
                    width: parent.width - 32
                    visible: page.model.cameraFailed
                    text: page.model.cameraFailedText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: "white"
                }
            }
        }

        Text {
            objectName: "note-status"
            Layout.alignment: Qt.AlignHCenter
            text: page.model.status
            textFormat: Text.PlainText
            color: "white"
            Accessible.role: Accessible.StaticText
            Accessible.name: page.model.status
        }

        ListView {
            objectName: "note-looks"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            visible: page.model.looksOffered
            orientation: ListView.Horizontal
            spacing: 8
            leftMargin: 16
            rightMargin: 16
            model: page.model.lookKeys
            delegate: Rectangle {
                required property string modelData
                required property int index
                readonly property bool chosen: page.model.look === modelData
                objectName: "note-look-" + (modelData.length > 0 ? modelData : "none")
                width: chip.implicitWidth + 24
                height: 36
                radius: 18
                color: chosen ? Qt.rgba(1, 1, 1, 0.9) : "transparent"
                border.color: Qt.rgba(1, 1, 1, 0.5)
                opacity: page.model.looksPickable ? 1 : 0.5
                Accessible.role: Accessible.Button
                Accessible.name: chip.text
                Text {
                    id: chip
                    anchors.centerIn: parent
                    text: page.model.lookNames[index]
                    textFormat: Text.PlainText
                    color: parent.chosen ? "#22113D" : "white"
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: page.model.looksPickable
                    onClicked: page.model.chooseLook(modelData)
                }
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 48
            Repeater {
                model: page.model.buttons
                Round {
                    required property var modelData
                    key: modelData.key
                    label: modelData.label
                    icon: modelData.icon
                    fill: modelData.fill === "accent" ? Tokens.accentFill
                        : modelData.fill === "faint" ? Qt.rgba(1, 1, 1, 0.2) : Tokens.danger
                    active: modelData.enabled
                    onTapped: page.model.tap(modelData.key)
                }
            }
        }
    }
}

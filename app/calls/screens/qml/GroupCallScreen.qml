import QtQuick
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The group call page: the ringing view, or the in-call view with its grid, controls and people
// sheet. The model decides what shows; this file lays it out.
Rectangle {
    id: screen
    required property QtObject model
    objectName: "group-call-screen"
    color: Tokens.callBackground

    Component.onCompleted: Qt.callLater(screen.model.shown)

    component Encrypted: Row {
        spacing: 6
        Icon { name: "lock"; size: 16; color: Tokens.brand }
        Text {
            text: screen.model.encrypted
            textFormat: Text.PlainText
            color: Tokens.brand
            font.pixelSize: 14
        }
    }

    component Controls: Flow {
        id: flow
        property real gap: 10
        spacing: gap
        Repeater {
            model: screen.model.controls
            delegate: GroupRoundButton {
                required property var modelData
                control: modelData
                onPressed: key => screen.model.press(key)
            }
        }
    }

    // Ringing, or ended before it was ever connected.
    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 48
        anchors.bottomMargin: 40
        spacing: 12
        visible: screen.model.view === "ringing"

        GroupAvatar {
            Layout.alignment: Qt.AlignHCenter
            size: screen.height >= 560 ? 112 : 56
            Layout.preferredWidth: size
            Layout.preferredHeight: size
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: screen.model.name
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: "white"
            font.family: "Outfit"
            font.pixelSize: 28
            font.weight: Font.Bold
        }
        Text {
            objectName: "group-call-status"
            Layout.fillWidth: true
            visible: screen.model.view === "ringing"
            text: screen.model.status
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "#D8CCF0"
            font.pixelSize: 17
        }
        Text {
            Layout.fillWidth: true
            visible: screen.model.startedBy.length > 0
            text: screen.model.startedBy
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            color: "#B9A9DA"
            font.pixelSize: 14
        }
        Encrypted { Layout.alignment: Qt.AlignHCenter }
        Item { Layout.fillHeight: true }
        Controls {
            Layout.alignment: Qt.AlignHCenter
            gap: 64
        }
    }

    // In the call.
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        visible: screen.model.view === "inCall"

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item {
                objectName: "group-call-minimize"
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                Accessible.role: Accessible.Button
                Accessible.name: screen.model.minimizeTip
                Rectangle {
                    anchors.fill: parent
                    visible: screen.model.live
                    radius: 22
                    color: Qt.rgba(1, 1, 1, 0.12)
                    Icon { anchors.centerIn: parent; name: "chevron-down"; size: 26; color: "white" }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: screen.model.live
                    onClicked: screen.model.minimize()
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: screen.model.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "white"
                    font.pixelSize: 18
                    font.weight: Font.Bold
                }
                Text {
                    objectName: screen.model.view === "inCall" ? "group-call-status" : ""
                    Layout.fillWidth: true
                    text: screen.model.status
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "#D8CCF0"
                    font.pixelSize: 14
                }
            }
            Rectangle {
                objectName: "group-call-people"
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                radius: 22
                color: Qt.rgba(1, 1, 1, 0.12)
                opacity: screen.model.live ? 1 : 0.4
                Accessible.role: Accessible.Button
                Accessible.name: screen.model.peopleTip
                Icon { anchors.centerIn: parent; name: "people"; size: 24; color: "white" }
                MouseArea {
                    anchors.fill: parent
                    enabled: screen.model.live
                    onClicked: screen.model.openPeople()
                }
            }
        }
        Encrypted { Layout.alignment: Qt.AlignHCenter }
        Rectangle {
            objectName: "video-full"
            Layout.fillWidth: true
            visible: screen.model.videoFull
            implicitHeight: fullText.implicitHeight + 16
            radius: 10
            color: Qt.rgba(1, 1, 1, 0.14)
            Text {
                id: fullText
                anchors.centerIn: parent
                width: parent.width - 24
                text: screen.model.videoFullText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: 14
            }
        }
        Text {
            objectName: "group-call-waiting"
            Layout.fillWidth: true
            visible: screen.model.waiting
            text: screen.model.waitingText
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            color: "#D8CCF0"
            font.pixelSize: 15
        }
        Item {
            id: area
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property var grid: screen.model.grid(width, height)
            Grid {
                anchors.centerIn: parent
                columns: area.grid.columns
                spacing: area.grid.gap
                Repeater {
                    model: screen.model.tiles
                    delegate: CallTile {
                        required property var modelData
                        tileData: modelData
                        width: area.grid.cellWidth
                        height: area.grid.cellHeight
                    }
                }
            }
        }
        Controls {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: screen.width - 24
        }
    }

    Loader {
        anchors.fill: parent
        active: screen.model.peopleOpen
        sourceComponent: PeopleSheet {
            model: screen.model
            onClosed: screen.model.closePeople()
        }
    }
}

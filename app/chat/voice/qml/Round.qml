import QtQuick
import Varnok

// One round button of the note recorder: a 72-pixel circle with its icon over its label.
Item {
    id: round
    required property string key
    required property string label
    required property string icon
    required property color fill
    required property bool active
    signal tapped()

    objectName: "note-" + key
    // Assistive technology reads a button without an action as disabled.
    enabled: active
    implicitWidth: 72
    implicitHeight: 72 + 8 + caption.implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: round.label
    Accessible.onPressAction: if (round.active) round.tapped()

    Rectangle {
        id: disc
        width: 72
        height: 72
        radius: 36
        color: round.fill
        opacity: round.active ? 1 : 0.5
        Icon {
            anchors.centerIn: parent
            name: round.icon
            size: 34
            color: "white"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: round.tapped()
        }
    }
    Text {
        id: caption
        anchors.top: disc.bottom
        anchors.topMargin: 8
        anchors.horizontalCenter: disc.horizontalCenter
        text: round.label
        textFormat: Text.PlainText
        color: "white"
        Accessible.ignored: true
    }
}

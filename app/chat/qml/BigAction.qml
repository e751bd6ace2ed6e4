import QtQuick
import QtQuick.Layouts
import Varnok

// One equal cell of the message-actions row.
Rectangle {
    id: action
    // A drawn icon's name.
    property string icon
    property string label
    property bool danger: false
    signal tapped()
    Layout.fillWidth: true
    implicitHeight: 76
    radius: 16
    color: Tokens.surface
    Column {
        anchors.centerIn: parent
        spacing: 4
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: action.icon
            size: 26
            color: action.danger ? Tokens.danger : Tokens.ink
            mirrored: action.LayoutMirroring.enabled
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: action.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: action.danger ? Tokens.danger : Tokens.ink
        }
    }
    MouseArea { anchors.fill: parent; onClicked: action.tapped() }
}

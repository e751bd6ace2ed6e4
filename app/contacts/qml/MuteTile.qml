import QtQuick
import QtQuick.Layouts
import Varnok

// The mute row of the info screens over its MuteTileModel.
Item {
    id: tile
    required property QtObject model
    objectName: "mute-row"
    width: parent ? parent.width : implicitWidth
    implicitHeight: 56
    Accessible.role: Accessible.Button
    Accessible.name: tile.model.text

    Rectangle {
        anchors.fill: parent
        color: Tokens.strong
        opacity: tap.pressed ? 0.06 : 0
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 14
        Icon { name: tile.model.icon; size: 22; color: Tokens.ink }
        Text {
            Layout.fillWidth: true
            text: tile.model.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            color: Tokens.strong
            font.pixelSize: 15
        }
    }
    TapHandler {
        id: tap
        onTapped: tile.model.tap()
    }
}

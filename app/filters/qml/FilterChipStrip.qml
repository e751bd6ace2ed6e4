import QtQuick
import Varnok

// A look or face chooser: one sideways-scrolling row of chips, starting at the reading side;
// every decision is the model's.
ListView {
    id: strip
    required property QtObject chooser
    implicitHeight: 44
    orientation: ListView.Horizontal
    spacing: 8
    leftMargin: 12
    rightMargin: 12
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    Accessible.role: Accessible.List
    Accessible.name: strip.chooser.label

    model: strip.chooser.chips
    delegate: Rectangle {
        id: chip
        required property var modelData
        required property int index
        objectName: modelData.key
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        width: chipLabel.implicitWidth + 28
        height: 34
        radius: 17
        color: modelData.fill
        border.color: modelData.border
        border.width: 1
        Accessible.role: Accessible.Button
        Accessible.name: modelData.label
        Accessible.checked: modelData.selected

        Text {
            id: chipLabel
            anchors.centerIn: parent
            text: chip.modelData.label
            textFormat: Text.PlainText
            color: chip.modelData.ink
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        MouseArea {
            anchors.fill: parent
            enabled: !strip.chooser.inert
            onClicked: strip.chooser.tap(chip.index)
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Varnok

// The dark bar of a reel's or a live room's actions, equally spaced in one row.
Rectangle {
    id: dock
    required property var entries
    signal acted(string key)

    objectName: "action-dock"
    implicitHeight: 60
    radius: 16
    color: Tokens.mediaBackdrop

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 0
        Repeater {
            model: dock.entries
            delegate: Item {
                required property var modelData
                Layout.fillWidth: true
                Layout.fillHeight: true
                DockAction {
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width)
                    entry: parent.modelData
                    onTapped: dock.acted(entry.key)
                }
            }
        }
    }
}

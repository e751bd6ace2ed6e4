import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The filled accent button, 54 high; while busy it is disabled and shows a ring.
Button {
    id: button
    property bool busy: false
    objectName: "onboarding-primary"
    Layout.fillWidth: true
    Layout.preferredHeight: 54
    enabled: !busy
    Accessible.name: text
    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: !button.busy
            text: button.text
            textFormat: Text.PlainText
            color: Tokens.onAccentFill
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: button.busy
            running: button.busy
            width: 32
            height: 32
            color: Tokens.onAccentFill
        }
    }
    background: Rectangle {
        radius: 14
        color: Tokens.accentFill
        opacity: button.enabled || button.busy ? 1 : 0.4
    }
}

import QtQuick
import QtQuick.Controls
import Varnok

// The ad's one action: message, website or profile, with its drawn icon.
Button {
    id: button
    property string iconName
    objectName: "ad-button"
    contentItem: Row {
        spacing: 8
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: button.iconName
            size: 18
            mirrored: button.LayoutMirroring.enabled
            color: Tokens.onAccentFill
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: Tokens.onAccentFill
            font.weight: Font.DemiBold
        }
    }
    background: Rectangle {
        radius: 8
        color: Tokens.accentFill
        opacity: button.down ? 0.8 : 1
    }
}

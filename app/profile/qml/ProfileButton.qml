import QtQuick
import Varnok
import Varnok.Profile

// The rounded action button of public-profile and studio screens.
Rectangle {
    id: button
    property string label: ""
    property bool accent: false
    property bool primary: false
    // A drawn icon's name; empty for none.
    property string icon: ""
    property color accentColor: "#FF5A3C"
    signal tapped()

    ProfileButtonStyle {
        id: look
        accent: button.accent
        primary: button.primary
        accentColor: button.accentColor
    }

    implicitHeight: 44
    implicitWidth: row.implicitWidth + 32
    height: Math.max(44, implicitHeight)
    radius: height / 2
    color: look.fill
    border.width: look.borderWidth
    border.color: look.borderColor

    Row {
        id: row
        anchors.centerIn: parent
        width: Math.min(implicitWidth, button.width - 32)
        spacing: 6

        Icon {
            id: glyph
            visible: button.icon.length > 0
            name: button.icon
            size: 18
            color: look.textColor
            anchors.verticalCenter: parent.verticalCenter
        }

        Text {
            objectName: "profile-button-label"
            width: Math.min(implicitWidth, button.width - 32 - (glyph.visible ? 24 : 0))
            text: button.label
            textFormat: Text.PlainText
            font.bold: true
            maximumLineCount: 1
            elide: Text.ElideRight
            color: look.textColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    opacity: enabled ? 1 : 0.5
    Accessible.role: Accessible.Button
    Accessible.name: button.label

    TapHandler {
        onTapped: button.tapped()
    }
}

import QtQuick
import Varnok.Profile

// The rounded action button of public-profile and studio screens.
Rectangle {
    id: button
    property string label: ""
    property bool accent: false
    property bool primary: false
    property url icon: ""
    property color accentColor: "#5B6CFF"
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
    border.color: "white"

    Row {
        id: row
        anchors.centerIn: parent
        width: Math.min(implicitWidth, button.width - 32)
        spacing: 6

        Image {
            id: glyph
            visible: button.icon.toString().length > 0
            source: button.icon
            width: 18
            height: 18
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

    TapHandler {
        onTapped: button.tapped()
    }
}

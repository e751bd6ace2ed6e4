import QtQuick
import QtQuick.Layouts
import Varnok

// The failure under a screen, announced as it appears; nothing without one.
RowLayout {
    property string text
    objectName: "onboarding-error"
    Layout.fillWidth: true
    visible: text.length > 0
    spacing: 8
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
    Text {
        text: "\u26A0"
        color: Tokens.danger
    }
    Text {
        Layout.fillWidth: true
        text: parent.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Tokens.danger
    }
}

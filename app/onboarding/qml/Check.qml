import QtQuick
import QtQuick.Layouts
import Varnok

// A checked line; every line but the last has a rule below it.
ColumnLayout {
    property string text
    property bool last: false
    Layout.fillWidth: true
    spacing: 8
    RowLayout {
        spacing: 10
        Icon {
            name: "check"
            size: 20
            color: Tokens.ink
        }
        Text {
            Layout.fillWidth: true
            text: parent.parent.text
            textFormat: Text.PlainText
            color: Tokens.strong
        }
    }
    Rectangle {
        visible: !parent.last
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Tokens.line
    }
}

import QtQuick
import Varnok

// A short explaining text under a group.
Item {
    id: note
    property string text
    width: parent ? parent.width : implicitWidth
    implicitHeight: label.implicitHeight + 8 + 16

    Text {
        id: label
        objectName: "settings-note-text"
        x: 8
        y: 8
        width: note.width - 16
        text: note.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        color: Tokens.muted
        font.pixelSize: 13
    }
}

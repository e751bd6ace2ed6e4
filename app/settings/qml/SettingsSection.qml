import QtQuick
import Varnok

// A section label above a group.
Item {
    id: section
    property string title
    width: parent ? parent.width : implicitWidth
    implicitHeight: label.implicitHeight + 16 + 7

    Text {
        id: label
        x: 8
        y: 16
        width: section.width - 16
        text: section.title.toUpperCase()
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        elide: Text.ElideRight
        color: Tokens.muted
        font.pointSize: 8.625 // 11.5 px at 96 dpi; pixel sizes are whole
        font.weight: Font.Bold
        font.letterSpacing: 0.7
    }
}

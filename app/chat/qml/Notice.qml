import QtQuick
import Varnok

// One centred notice line of the conversation.
Item {
    id: notice
    property string text
    property string icon
    implicitHeight: pill.height + 8

    Rectangle {
        id: pill
        anchors.centerIn: parent
        width: Math.min(notice.width - 32, line.implicitWidth + 40)
        height: line.implicitHeight + 12
        radius: 10
        color: Tokens.surface
        Text {
            id: line
            anchors.centerIn: parent
            width: parent.width - 16
            text: (notice.icon === "timer" ? "⏱ " : notice.icon === "call" ? "📞 " : "💻 ")
                  + notice.text
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Tokens.muted
            font.pixelSize: 12
            font.weight: Font.Medium
        }
    }
}

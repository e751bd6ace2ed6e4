import QtQuick
import QtQuick.Layouts
import Varnok

// The screen's title, read as a heading, and its subtitle.
ColumnLayout {
    property string title
    property string subtitle
    Layout.fillWidth: true
    spacing: 8
    Text {
        Layout.fillWidth: true
        text: parent.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Tokens.strong
        Accessible.role: Accessible.Heading
        Accessible.name: text
        font.family: TextStyles.style("h1").family
        font.pixelSize: TextStyles.style("h1").size
        font.weight: TextStyles.style("h1").weight
    }
    Text {
        Layout.fillWidth: true
        visible: text.length > 0
        text: parent.subtitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Tokens.muted
        font.pixelSize: TextStyles.style("sub").size
    }
}

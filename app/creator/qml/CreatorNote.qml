import QtQuick
import QtQuick.Layouts
import Varnok

// One note: an icon beside a small text, on a rounded panel.
Rectangle {
    id: note
    property string icon
    property string text
    radius: 12
    color: Tokens.surface
    implicitHeight: row.implicitHeight + 24

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        Icon {
            Layout.alignment: Qt.AlignTop
            name: note.icon
            size: 20
            color: Tokens.muted
        }
        Text {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: note.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            color: Tokens.strong
            font.pixelSize: TextStyles.style("small").size
        }
    }
}

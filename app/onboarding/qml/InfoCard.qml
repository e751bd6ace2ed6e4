import QtQuick
import QtQuick.Layouts
import Varnok

// A rounded card: a drawn icon (by name) on a 40 x 40 tile, a bold title and the body; tappable only with an
// action.
Rectangle {
    id: card
    property string icon
    property color iconColour: Tokens.accentFill
    property color iconBackground: Tokens.page
    property string title
    property string body
    property bool tappable: false
    signal tapped()
    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 32
    radius: 16
    color: Tokens.surface
    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: title + ", " + body
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignTop
            radius: 10
            color: card.iconBackground
            Icon {
                anchors.centerIn: parent
                name: card.icon
                size: 22
                color: card.iconColour
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.strong
                font.weight: Font.Bold
            }
            Text {
                Layout.fillWidth: true
                text: card.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.muted
            }
        }
    }
    TapHandler {
        enabled: card.tappable
        onTapped: card.tapped()
    }
}

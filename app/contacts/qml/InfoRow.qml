import QtQuick
import QtQuick.Layouts
import Varnok

// One tappable row of the info screens: an icon, a title and an optional subtitle.
Item {
    id: row
    property string icon
    property string title
    property string subtitle
    property color colour: Tokens.strong
    property color iconColour: Tokens.ink
    // Shown at the end when the row leads to a screen.
    property string chevron
    property bool tappable: true
    signal clicked()
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(56, texts.implicitHeight + 20)
    Accessible.role: Accessible.Button
    Accessible.name: row.title

    Rectangle {
        anchors.fill: parent
        color: Tokens.strong
        opacity: tap.pressed ? 0.06 : 0
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 14
        Icon { name: row.icon; size: 22; color: row.iconColour }
        ColumnLayout {
            id: texts
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                color: row.colour
                font.pixelSize: 15
            }
            Text {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                color: Tokens.muted
                font.pixelSize: 13
            }
        }
        Text {
            visible: row.chevron.length > 0
            text: row.chevron
            textFormat: Text.PlainText
            color: Tokens.muted
            font.pixelSize: 20
            Accessible.ignored: true
        }
    }
    TapHandler {
        id: tap
        enabled: row.tappable
        onTapped: row.clicked()
    }
}

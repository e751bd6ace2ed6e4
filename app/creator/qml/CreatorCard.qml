import QtQuick
import QtQuick.Layouts
import Varnok

// A titled rounded panel with an optional hint above its content.
Rectangle {
    id: card
    property string title
    property string hint
    default property alias content: body.data
    radius: 12
    color: Tokens.surface
    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 4
        Text {
            Layout.fillWidth: true
            text: card.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Tokens.strong
            font.pixelSize: TextStyles.style("label").size
            font.weight: Font.DemiBold
        }
        Text {
            Layout.fillWidth: true
            visible: card.hint.length > 0
            text: card.hint
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            color: Tokens.muted
            font.pixelSize: TextStyles.style("small").size
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 8
        }
    }
}

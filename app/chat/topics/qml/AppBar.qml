import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The bar on top of the topic and folder pages: back, a title part and trailing actions.
Rectangle {
    id: bar
    property string backName
    property string backTooltip
    property string title
    default property alias trailing: actions.data
    signal back()
    implicitHeight: 64
    color: Tokens.surface

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 8
        ToolButton {
            objectName: bar.backName
            icon.name: "back"
            ToolTip.text: bar.backTooltip
            Accessible.name: bar.backTooltip
            onClicked: bar.back()
        }
        Text {
            Layout.fillWidth: true
            visible: bar.title.length > 0
            text: bar.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Tokens.strong
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        RowLayout {
            id: actions
            spacing: 4
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Varnok

// The group info page as far as it exists: the group's name and the topics tile.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        AppBar {
            Layout.fillWidth: true
            backName: "group-info-back"
            backTooltip: screen.model.backTooltip
            title: screen.model.title
            onBack: screen.back()
        }
        Item { Layout.preferredHeight: 24 }
        GroupAvatar { Layout.alignment: Qt.AlignHCenter; size: 88 }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            text: screen.model.title
            textFormat: Text.PlainText
            color: Tokens.strong
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        TopicsTile {
            Layout.fillWidth: true
            Layout.topMargin: 24
            model: screen.model.tile
        }
        Item { Layout.fillHeight: true }
    }
}

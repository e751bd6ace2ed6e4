import QtQuick
import QtQuick.Controls
import Varnok

// The settings home as a page of its own, as the studio's settings button pushes it.
Rectangle {
    id: page
    required property QtObject model
    property QtObject profileCard: null
    property string title: page.model.labels.title
    property string backLabel: page.model.labels.back
    property bool showBack: true
    signal back()
    color: Tokens.page

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        ToolButton {
            id: backButton
            objectName: "settings-back"
            visible: page.showBack
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: page.backLabel
            contentItem: SettingsIcon { name: "arrow_back"; size: 24 }
            onClicked: page.back()
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: page.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Tokens.strong
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
    }
    SettingsHome {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        model: page.model
        profileCard: page.profileCard
    }
}

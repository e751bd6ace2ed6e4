import QtQuick
import QtQuick.Controls
import Varnok

// A settings page: an app bar with a way back and the title over a scrolling list.
Rectangle {
    id: page
    property string title
    property string backLabel
    property bool showBack: true
    property string backKey: "settings-back"
    default property alias content: list.data
    property alias header: bar.data
    signal back()
    color: Tokens.page

    Item {
        id: bar
        objectName: "settings-app-bar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56

        ToolButton {
            id: backButton
            objectName: page.backKey
            visible: page.showBack
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: page.backLabel
            contentItem: SettingsIcon { name: "arrow_back"; size: 24 }
            onClicked: page.back()
        }
        Text {
            objectName: "settings-page-title"
            anchors.left: page.showBack ? backButton.right : parent.left
            anchors.leftMargin: page.showBack ? 8 : 16
            anchors.right: parent.right
            anchors.rightMargin: 60
            anchors.verticalCenter: parent.verticalCenter
            text: page.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            color: Tokens.strong
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
    }

    Flickable {
        id: flick
        objectName: "settings-list"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: list.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: list
            x: 16
            y: 16
            width: flick.width - 32
        }
    }
}

import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/discover"

// The followers and following lists of one profile under its handle, as two tabs.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        ToolButton {
            id: backButton
            objectName: "page-back"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            onClicked: screen.back()
            contentItem: Icon {
                name: "back"
                size: 24
                mirrored: backButton.LayoutMirroring.enabled
                color: Tokens.strong
            }
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignLeft
            text: screen.model.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Tokens.strong
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
    }
    ProfileTabs {
        id: tabs
        anchors.top: bar.bottom
        x: 16
        width: parent.width - 32
        titles: screen.model.tabTitles
        keys: screen.model.tabKeys
        current: screen.model.currentTab
        onPicked: index => screen.model.currentTab = index
    }
    FollowListView {
        anchors.top: tabs.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: screen.model.currentTab === 0
        list: screen.model.followersList
    }
    FollowListView {
        anchors.top: tabs.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: screen.model.currentTab === 1
        list: screen.model.followingList
    }
}

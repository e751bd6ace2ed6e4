import QtQuick
import Varnok

// One shelf's reels as a grid under its title.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    OwnerPageBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: screen.model.title
        onBack: screen.back()
    }
    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: grid.implicitHeight + 16
        clip: true
        ReelGridTab {
            id: grid
            x: 12
            width: parent.width - 24
            tabModel: screen.model.tab
        }
    }
}

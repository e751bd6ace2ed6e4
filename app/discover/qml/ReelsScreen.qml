import QtQuick
import QtQuick.Controls
import Varnok

// Reels opened from a grid, full screen, under a clear bar with the way back.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.mediaBackdrop

    ReelsViewer {
        anchors.fill: parent
        model: screen.model.viewer
        backdrop: Tokens.mediaBackdrop
    }
    ToolButton {
        id: backButton
        objectName: "page-back"
        x: 4
        y: 6
        width: 44
        height: 44
        Accessible.name: screen.model.backText
        ToolTip.text: screen.model.backText
        ToolTip.visible: hovered
        onClicked: screen.back()
        contentItem: Icon {
            name: "back"
            size: 24
            mirrored: backButton.LayoutMirroring.enabled
            color: Tokens.onMedia
        }
    }
}

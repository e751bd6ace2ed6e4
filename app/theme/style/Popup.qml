import QtQuick
import QtQuick.Templates as T
import Varnok

// The app's popups are bottom sheets: the surface colour, top corners of 28 and square bottom
// corners, over a dimmed window.
T.Popup {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    padding: 12
    topPadding: 20
    font.pixelSize: 15

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: AppTheme.spec.sheetTopRadius
            color: AppTheme.spec.sheetBackground
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: Math.min(parent.height, AppTheme.spec.sheetTopRadius)
            color: AppTheme.spec.sheetBackground
        }
    }

    T.Overlay.modal: Rectangle { color: AppTheme.spec.scrim }
    T.Overlay.modeless: Item {}
}

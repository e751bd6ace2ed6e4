import QtQuick
import QtQuick.Templates as T
import Varnok

// A surface card with rounded corners and a thin outline; its rows tint as they are pointed at.
T.Menu {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    margins: 8
    padding: 6
    overlap: 0
    font.pixelSize: AppTheme.spec.menuLabelSize

    delegate: MenuItem {}

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 }
    }

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window
                     ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height
                     : false
        clip: true
        currentIndex: control.currentIndex
        T.ScrollIndicator.vertical: ScrollIndicator {}
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: AppTheme.spec.menuItemHeight
        radius: AppTheme.spec.menuRadius
        color: AppTheme.spec.menuBackground
        border.width: 1
        border.color: AppTheme.spec.menuOutline
    }

    T.Overlay.modal: Rectangle { color: AppTheme.spec.scrim }
    T.Overlay.modeless: Item {}
}

import QtQuick
import QtQuick.Templates as T
import Varnok

// A surface card with rounded corners and a thin outline; its rows tint as they are pointed at.
// It opens under its opener's end edge, as wide as its longest row allows within the window.
T.Menu {
    id: control
    // The menu sits on the window's overlay, outside the opener's mirrored layout: it takes the
    // opening control's direction so its rows and its place follow the screen it came from.
    readonly property bool openerMirrored: !!parent && parent.mirrored === true

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    margins: 8
    padding: 6
    overlap: 0
    x: control.openerMirrored || !parent ? 0 : parent.width - width
    font.pixelSize: AppTheme.spec.menuLabelSize

    delegate: MenuItem {}

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 }
    }

    contentItem: ListView {
        LayoutMirroring.enabled: control.openerMirrored
        LayoutMirroring.childrenInherit: true
        // The widest row's own width, so no entry is cut short while the window has room.
        implicitWidth: {
            let widest = 0
            for (let i = 0; i < control.count; ++i) {
                const row = control.itemAt(i)
                if (row)
                    widest = Math.max(widest, row.implicitWidth)
            }
            if (!Window.window)
                return widest
            const room = Window.window.width - 2 * control.margins - control.leftPadding
                         - control.rightPadding
            return Math.max(0, Math.min(widest, room))
        }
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

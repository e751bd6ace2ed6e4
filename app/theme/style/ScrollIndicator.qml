import QtQuick
import QtQuick.Templates as T
import Varnok

// The scroll bar's handle, shown only while the view moves.
T.ScrollIndicator {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 2

    contentItem: Rectangle {
        implicitWidth: 4
        implicitHeight: 4
        radius: 2
        color: AppTheme.spec.scrollHandle
        opacity: control.active && control.size < 1.0 ? 0.6 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
}

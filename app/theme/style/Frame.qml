import QtQuick
import QtQuick.Templates as T
import Varnok

// A card: the surface colour with the card corners.
T.Frame {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 16
    background: Rectangle {
        radius: AppTheme.spec.cardRadius
        color: AppTheme.spec.card
        border.width: 1
        border.color: AppTheme.spec.divider
    }
}

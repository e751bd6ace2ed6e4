import QtQuick
import QtQuick.Templates as T
import Varnok

// A list row: icon and label at the start, tinted while pointed at, pressed or highlighted.
T.ItemDelegate {
    id: control
    property bool destructive: false
    readonly property color labelColour: destructive ? AppTheme.spec.dangerButton
                                                     : AppTheme.spec.menuLabel

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: 12
    horizontalPadding: 16
    spacing: 14
    font.pixelSize: AppTheme.spec.menuLabelSize
    icon.width: AppTheme.spec.iconSize
    icon.height: AppTheme.spec.iconSize
    icon.color: labelColour
    opacity: enabled ? 1 : AppTheme.spec.disabledOpacity

    contentItem: ButtonLabel {
        control: control
        color: control.labelColour
        atStart: true
    }

    background: Rectangle {
        implicitWidth: 100
        implicitHeight: 48
        radius: 12
        color: "transparent"
        StateLayer {
            control: control
            highlighted: control.highlighted
            color: control.labelColour
        }
    }
}

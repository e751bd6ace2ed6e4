import QtQuick
import QtQuick.Templates as T
import Varnok

// The square icon button: the icon in the strong colour (the danger colour when destructive) on
// nothing until hovered or pressed; it says its tooltip when hovered.
T.ToolButton {
    id: control
    property bool destructive: false
    readonly property color labelColour: destructive ? AppTheme.spec.dangerButton
                                                     : AppTheme.spec.iconColour

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 8
    spacing: 6
    font.pixelSize: AppTheme.spec.buttonLabelSize
    font.weight: Font.DemiBold
    icon.width: AppTheme.spec.iconSize
    icon.height: AppTheme.spec.iconSize
    icon.color: labelColour
    opacity: enabled ? 1 : AppTheme.spec.disabledOpacity
    T.ToolTip.visible: hovered && T.ToolTip.text.length > 0
    T.ToolTip.delay: 600

    contentItem: ButtonLabel {
        control: control
        color: control.labelColour
    }

    background: Rectangle {
        implicitWidth: AppTheme.spec.iconButtonSize
        implicitHeight: AppTheme.spec.iconButtonSize
        radius: AppTheme.spec.iconButtonRadius
        color: control.checked ? AppTheme.spec.divider : "transparent"
        StateLayer {
            control: control
            color: control.labelColour
        }
    }
}

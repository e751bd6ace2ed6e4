import QtQuick
import QtQuick.Templates as T
import Varnok

// A round button filled with the primary colour (send, record, the floating add button); flat, a
// round icon button. It says its tooltip when hovered.
T.RoundButton {
    id: control
    readonly property color labelColour: flat ? AppTheme.spec.iconColour
                                              : AppTheme.spec.onFilledButton

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 8
    spacing: 6
    font.pixelSize: AppTheme.spec.buttonLabelSize
    font.weight: AppTheme.spec.buttonLabelWeight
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
        implicitWidth: AppTheme.spec.iconButtonSize + 4
        implicitHeight: AppTheme.spec.iconButtonSize + 4
        radius: control.radius
        color: control.flat ? "transparent" : AppTheme.spec.filledButton
        StateLayer {
            control: control
            color: control.labelColour
        }
    }
}

import QtQuick
import QtQuick.Templates as T
import Varnok

// Outlined by default, filled when highlighted, a text button when flat; `destructive` gives it
// the danger colour.
T.Button {
    id: control
    property bool destructive: false
    readonly property color labelColour: highlighted
        ? (destructive ? AppTheme.spec.onDangerButton : AppTheme.spec.onFilledButton)
        : (destructive ? AppTheme.spec.dangerButton : AppTheme.spec.buttonLabel)

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 8
    horizontalPadding: flat ? 12 : 24
    spacing: 8
    font.pixelSize: AppTheme.spec.buttonLabelSize
    font.weight: AppTheme.spec.buttonLabelWeight
    icon.width: 20
    icon.height: 20
    icon.color: labelColour
    opacity: enabled ? 1 : AppTheme.spec.disabledOpacity

    contentItem: ButtonLabel {
        control: control
        color: control.labelColour
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: AppTheme.spec.buttonHeight
        radius: AppTheme.spec.buttonRadius
        color: !control.highlighted ? "transparent"
             : control.destructive ? AppTheme.spec.dangerButton : AppTheme.spec.filledButton
        border.width: control.highlighted || control.flat ? 0 : AppTheme.spec.outlineWidth
        border.color: AppTheme.spec.buttonOutline
        StateLayer {
            control: control
            color: control.labelColour
        }
    }
}

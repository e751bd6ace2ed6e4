import QtQuick
import QtQuick.Templates as T
import Varnok

// One row of a menu: icon and label at the start, a check when checked.
T.MenuItem {
    id: control
    property bool destructive: false
    readonly property color labelColour: destructive ? AppTheme.spec.dangerButton
                                                     : AppTheme.spec.menuLabel

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: 8
    horizontalPadding: 12
    spacing: 12
    font.pixelSize: AppTheme.spec.menuLabelSize
    icon.width: 20
    icon.height: 20
    icon.color: labelColour
    opacity: enabled ? 1 : AppTheme.spec.disabledOpacity

    contentItem: ButtonLabel {
        control: control
        color: control.labelColour
        atStart: true
    }

    indicator: Icon {
        x: control.mirrored ? control.leftPadding : control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        visible: control.checked
        name: "check"
        size: 20
        color: AppTheme.spec.primary
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: AppTheme.spec.menuItemHeight
        radius: AppTheme.spec.menuRadius - 6
        color: "transparent"
        StateLayer {
            control: control
            highlighted: control.highlighted
            color: control.labelColour
        }
    }
}

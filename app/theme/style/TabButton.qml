import QtQuick
import QtQuick.Templates as T
import Varnok

// One tab: its label in the strong colour with the accent line under it while chosen, muted
// otherwise; tinted while pointed at or pressed.
T.TabButton {
    id: control
    readonly property color labelColour: checked ? AppTheme.spec.onSurface : AppTheme.spec.muted

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 12
    spacing: 6
    font.pixelSize: AppTheme.spec.buttonLabelSize
    font.weight: checked ? Font.DemiBold : Font.Medium
    icon.width: AppTheme.spec.iconSize
    icon.height: AppTheme.spec.iconSize
    icon.color: labelColour
    opacity: enabled ? 1 : AppTheme.spec.disabledOpacity

    contentItem: ButtonLabel {
        control: control
        color: control.labelColour
    }

    background: Rectangle {
        implicitHeight: 48
        color: "transparent"
        StateLayer {
            control: control
            color: control.labelColour
        }
        Rectangle {
            objectName: "tab-indicator"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            height: 3
            radius: 1.5
            visible: control.checked
            color: Tokens.accentFill
        }
    }
}

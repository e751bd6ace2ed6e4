import QtQuick
import QtQuick.Templates as T
import Varnok

// A rounded track, outlined when off and filled with the accent when on; the knob grows as it
// moves to the end.
T.Switch {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: 6
    spacing: 10
    font.pixelSize: 15
    opacity: enabled ? 1 : AppTheme.spec.disabledOpacity

    indicator: Rectangle {
        implicitWidth: 46
        implicitHeight: 28
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding
                                            : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? AppTheme.spec.controlOn : "transparent"
        border.width: control.checked ? 0 : 2
        border.color: control.visualFocus ? AppTheme.spec.fieldFocused : AppTheme.spec.controlOff

        Rectangle {
            readonly property real travel: parent.width - parent.height
            width: control.checked || control.down ? 20 : 14
            height: width
            radius: width / 2
            y: (parent.height - height) / 2
            x: (parent.height - width) / 2
               + (control.mirrored ? 1 - control.visualPosition : control.visualPosition) * travel
            color: control.checked ? AppTheme.spec.onControlOn : AppTheme.spec.controlOff
            Behavior on x { enabled: !control.down; NumberAnimation { duration: 120 } }
            Behavior on width { NumberAnimation { duration: 90 } }
        }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: AppTheme.spec.onSurface
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
    }
}

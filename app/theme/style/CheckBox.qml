import QtQuick
import QtQuick.Templates as T
import Varnok

// A rounded box, outlined when clear and filled with the accent and a check when ticked.
T.CheckBox {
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
        implicitWidth: 22
        implicitHeight: 22
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding
                                            : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 6
        color: control.checkState === Qt.Unchecked ? "transparent" : AppTheme.spec.controlOn
        border.width: control.checkState === Qt.Unchecked ? 2 : 0
        border.color: control.visualFocus ? AppTheme.spec.fieldFocused : AppTheme.spec.controlOff

        Icon {
            anchors.centerIn: parent
            visible: control.checkState === Qt.Checked
            name: "check"
            size: 18
            color: AppTheme.spec.onControlOn
        }
        Rectangle {
            anchors.centerIn: parent
            visible: control.checkState === Qt.PartiallyChecked
            width: 12
            height: 2
            radius: 1
            color: AppTheme.spec.onControlOn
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

import QtQuick
import QtQuick.Templates as T
import Varnok

// A small rounded label in the strong colour turned around, above the control it explains.
T.ToolTip {
    id: control

    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 6

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    margins: 8
    verticalPadding: 6
    horizontalPadding: 10
    font.pixelSize: AppTheme.spec.tooltipTextSize
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
                 | T.Popup.CloseOnReleaseOutsideParent

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 90 }
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        wrapMode: Text.Wrap
        color: AppTheme.spec.onTooltip
    }

    background: Rectangle {
        radius: AppTheme.spec.tooltipRadius
        color: AppTheme.spec.tooltipBackground
    }
}

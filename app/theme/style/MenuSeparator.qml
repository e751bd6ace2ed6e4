import QtQuick
import QtQuick.Templates as T
import Varnok

// A hairline between groups of menu rows.
T.MenuSeparator {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 4
    verticalPadding: 6
    contentItem: Rectangle {
        implicitWidth: 180
        implicitHeight: 1
        color: AppTheme.spec.divider
    }
}

import QtQuick
import QtQuick.Templates as T
import Varnok

// A thin rounded handle in the muted colour that shows while the view moves or is pointed at.
T.ScrollBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 2
    visible: control.policy !== T.ScrollBar.AlwaysOff
    minimumSize: orientation === Qt.Horizontal ? height / width : width / height

    contentItem: Rectangle {
        implicitWidth: control.interactive ? 6 : 4
        implicitHeight: control.interactive ? 6 : 4
        radius: width / 2
        color: AppTheme.spec.scrollHandle
        opacity: control.policy === T.ScrollBar.AlwaysOn || (control.active && control.size < 1.0)
                 ? 0.6 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
}

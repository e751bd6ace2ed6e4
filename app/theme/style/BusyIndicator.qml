import QtQuick
import QtQuick.Templates as T
import Varnok

// A turning three-quarter ring in `color`, the primary colour unless the place needs another.
T.BusyIndicator {
    id: control
    property color color: AppTheme.spec.primary

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 4

    contentItem: Item {
        implicitWidth: 32
        implicitHeight: 32
        opacity: control.running ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Icon {
            id: ring
            anchors.centerIn: parent
            size: Math.min(parent.width, parent.height)
            name: "progress"
            color: control.color
            RotationAnimator on rotation {
                running: control.running && control.visible
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
            }
        }
    }
}

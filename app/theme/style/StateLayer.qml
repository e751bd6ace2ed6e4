import QtQuick
import QtQuick.Templates as T
import Varnok

// The tint a control takes while hovered, focused by keyboard or pressed: its label colour, laid
// thinly over whatever it stands on.
Rectangle {
    required property T.AbstractButton control
    property bool highlighted: false
    anchors.fill: parent
    radius: parent.radius
    opacity: control.down ? AppTheme.spec.pressedOverlay
           : highlighted || control.hovered || control.visualFocus ? AppTheme.spec.hoverOverlay
           : 0
    Behavior on opacity { NumberAnimation { duration: 90 } }
}

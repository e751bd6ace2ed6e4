import QtQuick
import Varnok
import Varnok.L10n
import "qrc:/varnok/shell"

// The review window: one creator page filling it, and the app's two pickers above it.
Rectangle {
    id: root
    required property url page
    required property QtObject model
    required property QtObject dates
    required property QtObject times
    color: Tokens.page
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Loader {
        id: loader
        anchors.fill: parent
        Component.onCompleted: loader.setSource(root.page, {model: root.model})
    }
    DatePickerDialog {
        width: root.width
        height: root.height
        request: root.dates
    }
    TimePickerDialog {
        width: root.width
        height: root.height
        request: root.times
    }
}

import QtQuick
import Varnok

// One creator page under test, mirrored when the language runs right to left.
Rectangle {
    id: host
    required property url page
    required property QtObject model
    property bool rtl: false
    color: Tokens.page
    LayoutMirroring.enabled: host.rtl
    LayoutMirroring.childrenInherit: true

    Loader {
        id: loader
        anchors.fill: parent
        Component.onCompleted: loader.setSource(host.page, {model: host.model})
    }
}

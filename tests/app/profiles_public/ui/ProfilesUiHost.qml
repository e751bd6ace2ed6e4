import QtQuick

// One profile screen filling the window, mirrored when asked.
Item {
    id: host
    required property url page
    required property QtObject model
    property bool rtl: false
    LayoutMirroring.enabled: host.rtl
    LayoutMirroring.childrenInherit: true
    Loader {
        anchors.fill: parent
        Component.onCompleted: setSource(host.page, {model: host.model})
    }
}

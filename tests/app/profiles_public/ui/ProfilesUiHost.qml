import QtQuick

// One profile screen or part filling the window, mirrored when asked.
Item {
    id: host
    required property url page
    required property QtObject model
    property bool rtl: false
    // The name the loaded part takes its model under.
    property string modelProperty: "model"
    LayoutMirroring.enabled: host.rtl
    LayoutMirroring.childrenInherit: true
    Loader {
        anchors.fill: parent
        Component.onCompleted: {
            const properties = {}
            properties[host.modelProperty] = host.model
            setSource(host.page, properties)
        }
    }
}

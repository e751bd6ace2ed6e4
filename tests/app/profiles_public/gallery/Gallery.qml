import QtQuick
import Varnok
import Varnok.L10n

// The review window: one profile screen in a phone-wide column in the middle.
Rectangle {
    id: root
    required property url page
    required property QtObject model
    // The name of the page's model property: "model" for screens, "header" for the card.
    required property string modelName
    color: Tokens.surface
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Rectangle {
        width: 460
        height: parent.height
        anchors.horizontalCenter: parent.horizontalCenter
        color: Tokens.page
        Loader {
            id: loader
            x: root.modelName === "header" ? 16 : 0
            y: x
            width: parent.width - 2 * x
            // The card takes the height it needs; a screen fills the column.
            height: root.modelName === "header" && item ? item.implicitHeight : parent.height
            Component.onCompleted: {
                const props = {}
                props[root.modelName] = root.model
                loader.setSource(root.page, props)
            }
        }
    }
}

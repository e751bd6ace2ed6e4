import QtQuick
import Varnok
import Varnok.L10n
import "qrc:/varnok/contacts"

// The review window: one info screen, or the new-group screen, filling it.
Rectangle {
    id: root
    required property string kind
    required property QtObject model
    color: Tokens.page
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Loader {
        anchors.fill: parent
        sourceComponent: root.kind === "contact" ? contact
                       : root.kind === "group" ? group
                       : root.kind === "safety" ? safety : newGroup
    }
    Component { id: contact; ContactInfoScreen { model: root.model } }
    Component { id: group; GroupInfoScreen { model: root.model } }
    Component { id: safety; SafetyNumberScreen { model: root.model } }
    Component { id: newGroup; NewGroupScreen { model: root.model } }
}

import QtQuick
import Varnok
import Varnok.L10n
import "qrc:/varnok/contacts"
import "qrc:/varnok/chat"

// The review window: one info screen, or the new-group screen, filling it.
Rectangle {
    id: root
    required property string kind
    required property QtObject model
    property int tab: 0
    color: Tokens.page
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Loader {
        anchors.fill: parent
        sourceComponent: root.kind === "contact" ? contact
                       : root.kind === "group" ? group
                       : root.kind === "safety" ? safety
                       : root.kind === "shared" ? shared
                       : root.kind === "viewer" ? viewer : newGroup
    }
    Component { id: contact; ContactInfoScreen { model: root.model } }
    Component { id: group; GroupInfoScreen { model: root.model } }
    Component { id: safety; SafetyNumberScreen { model: root.model } }
    Component { id: shared; SharedMediaScreen { model: root.model; currentTab: root.tab } }
    Component { id: viewer; MediaViewer { model: root.model } }
    Component { id: newGroup; NewGroupScreen { model: root.model } }
}

import QtQuick
import Varnok
import Varnok.L10n
import "qrc:/varnok/contacts"
import "qrc:/varnok/chat"

// The review window: one search, list, open-group, invite-link or own-QR screen filling it, or
// the join sheet over a plain page.
Rectangle {
    id: root
    required property string kind
    required property QtObject model
    color: Tokens.page
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Loader {
        anchors.fill: parent
        sourceComponent: root.kind === "search" ? search
                       : root.kind === "archived" ? archived
                       : root.kind === "requests" ? requests
                       : root.kind === "join" ? join
                       : root.kind === "publicGroups" ? publicGroups
                       : root.kind === "openness" ? openness
                       : root.kind === "inviteLinks" ? inviteLinks
                       : root.kind === "joinRequests" ? joinRequests : myQr
    }
    Component { id: search; SearchScreen { model: root.model } }
    Component { id: archived; ArchivedScreen { model: root.model } }
    Component { id: requests; RequestsScreen { model: root.model } }
    Component {
        id: join
        Item {
            // Opened by the gallery once the window shows.
            JoinGroupSheet {
                objectName: "gallery-join-sheet"
                model: root.model
            }
        }
    }
    Component { id: publicGroups; PublicGroupsScreen { model: root.model } }
    Component { id: openness; OpenGroupSettingsScreen { model: root.model } }
    Component { id: inviteLinks; InviteLinksScreen { model: root.model } }
    Component { id: joinRequests; JoinRequestsScreen { model: root.model } }
    Component { id: myQr; MyQrScreen { model: root.model } }
}

import QtQuick
import QtQuick.Layouts
import Varnok

// The open-group entries of a group's info screen over its OpenGroupSectionModel.
ColumnLayout {
    id: section
    required property QtObject model
    objectName: "open-group-entries"
    visible: section.model.shown
    spacing: 0

    InfoRow {
        objectName: "group-openness"
        Layout.fillWidth: true
        icon: section.model.opennessIcon
        title: section.model.opennessTitle
        subtitle: section.model.opennessSubtitle
        chevron: section.model.chevron
        tappable: section.model.admin
        onClicked: section.model.openSettings()
    }
    InfoRow {
        objectName: "group-invite-links"
        Layout.fillWidth: true
        visible: section.model.admin
        icon: "link"
        title: section.model.inviteLinksTitle
        subtitle: section.model.inviteLinksHint
        chevron: section.model.chevron
        onClicked: section.model.openInviteLinks()
    }
    InfoRow {
        objectName: "group-join-requests"
        Layout.fillWidth: true
        visible: section.model.showJoinRequests
        icon: "person-check"
        title: section.model.joinRequestsTitle
        chevron: section.model.chevron
        onClicked: section.model.openJoinRequests()
    }
}

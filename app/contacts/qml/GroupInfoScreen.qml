import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The info screen of a group over its GroupInfoModel; the member rows are its list.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    AppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        backName: "group-info-back"
        backTooltip: screen.model.backTooltip
        title: screen.model.exists ? screen.model.title : ""
        onBack: screen.back()
    }

    ListView {
        id: list
        objectName: "group-info-list"
        visible: screen.model.exists
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: screen.model

        header: ColumnLayout {
            width: list.width
            spacing: 0
            GroupAvatar { Layout.alignment: Qt.AlignHCenter; Layout.topMargin: 24; size: 96 }
            Text {
                objectName: "group-name"
                Layout.fillWidth: true
                Layout.topMargin: 14
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                text: screen.model.name
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Tokens.strong
                font.pixelSize: 24
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "group-members-count"
                Layout.fillWidth: true
                Layout.topMargin: 4
                text: screen.model.countText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                color: Tokens.muted
                font.pixelSize: 15
            }
            InfoDivider { Layout.topMargin: 20 }
            // Filled by the shared media preview once it exists.
            Loader {
                objectName: "shared-section"
                Layout.fillWidth: true
                active: screen.model.shared !== null
                sourceComponent: SharedSection { model: screen.model.shared }
            }
            InfoDivider {}
            MuteTile { Layout.fillWidth: true; model: screen.model.mute }
            InfoDivider {}
            ChatPrivacySection { Layout.fillWidth: true; model: screen.model.privacy }
            InfoDivider {}
            TopicsTile { Layout.fillWidth: true; model: screen.model.tile }
            // The open-group entries, while the tab has its chat's messaging client.
            Loader {
                objectName: "open-group-section"
                Layout.fillWidth: true
                active: screen.model.openGroup !== null
                sourceComponent: OpenGroupSection { model: screen.model.openGroup }
            }
            Button {
                objectName: "rename-group"
                visible: screen.model.renameShown
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                flat: true
                text: screen.model.renameText
                onClicked: screen.model.askRename()
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.topMargin: 16
                Layout.bottomMargin: 4
                text: screen.model.membersHeader
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                color: Tokens.muted
                font.pixelSize: 13
                font.bold: true
            }
            InfoRow {
                objectName: "add-member"
                visible: screen.model.addShown
                Layout.fillWidth: true
                icon: "add"
                title: screen.model.addText
                onClicked: screen.model.askAddMember()
            }
            Text {
                objectName: "members-hidden"
                visible: screen.model.hiddenShown
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.bottomMargin: 8
                text: screen.model.hiddenText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: 12
            }
        }

        delegate: Item {
            id: member
            required property string accountId
            required property string title
            required property string subtitle
            required property string initials
            required property color fill
            required property string photo
            required property bool removable
            required property string removeTooltip
            required property bool opensSafety
            objectName: "member-" + accountId
            width: list.width
            implicitHeight: 60

            Rectangle {
                anchors.fill: parent
                color: Tokens.strong
                opacity: tap.pressed && member.opensSafety ? 0.06 : 0
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                spacing: 12
                Avatar {
                    size: 40
                    initials: member.initials
                    fill: member.fill
                    photo: member.photo
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: member.title
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        color: Tokens.strong
                        font.pixelSize: 15
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: member.subtitle.length > 0
                        text: member.subtitle
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        color: Tokens.muted
                        font.pixelSize: 13
                    }
                }
                ToolButton {
                    objectName: "remove-" + member.accountId
                    visible: member.removable
                    icon.name: "close"
                    icon.color: Tokens.danger
                    ToolTip.text: member.removeTooltip
                    ToolTip.visible: hovered
                    Accessible.name: member.removeTooltip
                    onClicked: screen.model.remove(member.accountId)
                }
            }
            TapHandler {
                id: tap
                onTapped: screen.model.tapMember(member.accountId)
            }
        }

        footer: InfoRow {
            objectName: "leave-group"
            width: list.width
            icon: "leave"
            title: screen.model.leaveText
            colour: Tokens.danger
            iconColour: Tokens.danger
            onClicked: screen.model.askLeave()
        }
    }

    MuteDialog { id: muteDialog; model: screen.model.mute }
    RenameGroupDialog { id: renameDialog; model: screen.model }
    LeaveGroupDialog { id: leaveDialog; model: screen.model }
    Connections {
        target: screen.model.mute
        function onChooseAsked() { muteDialog.open() }
    }
    Connections {
        target: screen.model
        function onRenameAsked() { renameDialog.open() }
        function onLeaveAsked() { leaveDialog.open() }
    }
}

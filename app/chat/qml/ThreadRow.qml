import QtQuick
import QtQuick.Layouts
import Varnok

// One conversation of the list; everything it shows comes worded from the list's model.
Item {
    id: row
    required property string conversationId
    required property string title
    required property bool group
    required property string initials
    required property color fill
    required property string photo
    required property string time
    required property bool timeStrong
    required property string preview
    required property bool previewAccent
    required property bool pinned
    required property bool favorite
    required property bool muted
    required property string badge
    required property string badgeLabel
    property string pinnedLabel
    signal tapped()
    signal held()

    objectName: "chat-row-" + conversationId
    implicitHeight: Math.max(72, content.implicitHeight + 20)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12

        GroupAvatar { visible: row.group; size: 52 }
        Avatar {
            visible: !row.group
            size: 52
            initials: row.initials
            fill: row.fill
            photo: row.photo
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: row.title
                    // Start side in either direction, whatever script the text is in.
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Tokens.strong
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "chat-time-" + row.conversationId
                    text: row.time
                    textFormat: Text.PlainText
                    color: row.timeStrong ? Tokens.ink : Tokens.muted
                    font.pixelSize: 12
                    font.weight: row.timeStrong ? Font.Bold : Font.Normal
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    objectName: "chat-preview-" + row.conversationId
                    Layout.fillWidth: true
                    text: row.preview
                    // Start side in either direction, whatever script the text is in.
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: row.previewAccent ? Tokens.ink : Tokens.muted
                    font.pixelSize: 14
                }
                Icon {
                    visible: row.pinned
                    name: "pin"
                    size: 16
                    color: Tokens.muted
                    Accessible.name: row.pinnedLabel
                }
                Icon { visible: row.favorite; name: "star"; size: 16; color: Tokens.muted }
                Icon { visible: row.muted; name: "muted"; size: 16; color: Tokens.muted }
                UnreadBadge {
                    objectName: "unread-badge-" + row.conversationId
                    visible: row.badge.length > 0
                    text: row.badge
                    label: row.badgeLabel
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: row.tapped()
        onPressAndHold: row.held()
    }
}

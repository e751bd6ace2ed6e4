import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/business"

// The chats tab over its ChatListModel.
Rectangle {
    id: screen
    required property QtObject model
    // The customer inbox's entry of a business seat; none outside the chats tab.
    property QtObject businessEntry: null
    color: Tokens.page

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 6
            Icon { name: "lock"; size: 16; color: Tokens.muted }
            Text {
                Layout.fillWidth: true
                text: screen.model.encryptedText
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: 13
            }
        }

        Rectangle {
            objectName: "chat-search"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.preferredHeight: 44
            radius: 22
            color: Tokens.surface
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8
                Icon { name: "search"; size: 20; color: Tokens.muted }
                Text {
                    Layout.fillWidth: true
                    text: screen.model.searchHint
                    textFormat: Text.PlainText
                    color: Tokens.muted
                }
            }
            MouseArea { anchors.fill: parent; onClicked: screen.model.openSearch() }
        }

        // The entry decides itself whether it shows; the loader only follows it.
        Loader {
            Layout.fillWidth: true
            active: screen.businessEntry !== null && screen.businessEntry.shown
            visible: active
            sourceComponent: BusinessInboxEntry { model: screen.businessEntry }
        }

        ItemDelegate {
            id: requestsTile
            objectName: "requests-tile"
            Layout.fillWidth: true
            leftPadding: 16
            rightPadding: 16
            background: Rectangle { color: parent.down ? Tokens.surface : Tokens.page }
            visible: screen.model.showRequestsTile
            text: screen.model.requestsText
            contentItem: RowLayout {
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    text: screen.model.requestsText
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    color: Tokens.strong
                    font: requestsTile.font
                    Accessible.ignored: true
                }
                Text {
                    objectName: "requests-chevron"
                    text: screen.model.requestsChevron
                    textFormat: Text.PlainText
                    color: Tokens.muted
                    font.pixelSize: 20
                    Accessible.ignored: true
                }
            }
            onClicked: screen.model.openRequests()
        }

        // The chips scroll; the edit button stays at the row's end, reachable however many
        // folders there are.
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            Layout.fillHeight: false
            Layout.rightMargin: 8
            visible: screen.model.showChips
            spacing: 0

            Flickable {
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: chips.implicitWidth + 24
                clip: true
                Row {
                    id: chips
                    x: 16
                    y: 6
                    spacing: 8
                    Repeater {
                        model: screen.model.chips
                        Rectangle {
                            required property var modelData
                            objectName: modelData.key
                            width: Math.max(40, chipText.implicitWidth + 24)
                            height: 36
                            radius: 18
                            color: modelData.selected ? Tokens.accentFill : Tokens.surface
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.accessibleName
                            Text {
                                id: chipText
                                anchors.centerIn: parent
                                text: modelData.shown
                                textFormat: Text.PlainText
                                color: modelData.selected ? Tokens.onAccentFill : Tokens.strong
                                Accessible.ignored: true
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: screen.model.tapChip(modelData.key)
                                onPressAndHold: screen.model.longPressChip(modelData.key)
                            }
                        }
                    }
                }
            }
            ToolButton {
                objectName: "folders-edit"
                icon.name: "edit"
                ToolTip.text: screen.model.editFoldersTooltip
                onClicked: screen.model.tapEditFolders()
            }
        }

        ItemDelegate {
            objectName: "archived-tile"
            Layout.fillWidth: true
            leftPadding: 16
            rightPadding: 16
            background: Rectangle { color: parent.down ? Tokens.surface : Tokens.page }
            visible: screen.model.showArchivedTile
            icon.name: "archive"
            text: screen.model.archivedText + "   " + screen.model.archivedCount
            onClicked: screen.model.openArchived()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Text {
                objectName: "chat-list-empty"
                anchors.centerIn: parent
                width: parent.width - 48
                visible: screen.model.showEmpty
                text: screen.model.emptyText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: Tokens.muted
            }

            ListView {
                id: list
                anchors.fill: parent
                visible: !screen.model.showEmpty
                model: screen.model
                clip: true
                footer: Item { height: 96 }
                delegate: ThreadRow {
                    width: list.width
                    pinnedLabel: screen.model.pinnedLabel
                    onTapped: screen.model.open(conversationId)
                    onHeld: sheet.openFor(conversationId)
                }
            }
        }
    }

    RoundButton {
        objectName: "new-chat"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        width: 56
        height: 56
        icon.name: "add"
        ToolTip.text: screen.model.newChatTooltip
        onClicked: screen.model.openNewChat()
    }

    ThreadActionsSheet { id: sheet; model: screen.model }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.Profile

// The card at the top of a public profile. What shows is the header model's; this lays it out
// on the card's deep fill, where the profile buttons read best.
Rectangle {
    id: card
    required property QtObject header
    objectName: "profile-card"
    implicitHeight: column.implicitHeight + 32
    radius: 20
    color: "#2A1A4A"
    readonly property color onCard: "white"
    readonly property color onCardMuted: "#CFC8DD"
    // The profile pages' own accent, the same in both brightnesses.
    readonly property color profileAccent: "#FF5A3C"

    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12

        RowLayout {
            width: parent.width
            spacing: 14

            Item {
                id: photo
                objectName: card.header.showPhotoAction ? "profile-photo" : "profile-avatar"
                Layout.preferredWidth: 76
                Layout.preferredHeight: 76
                Accessible.role: card.header.showPhotoAction ? Accessible.Button : Accessible.Graphic
                Accessible.name: card.header.showPhotoAction ? card.header.photoLabel : ""
                Rectangle {
                    anchors.fill: parent
                    visible: card.header.showPhotoAction
                    radius: 24
                    color: "transparent"
                    border.width: 2.5
                    border.color: card.profileAccent
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: card.header.showPhotoAction ? 5 : 0
                    radius: 20
                    clip: true
                    color: "#F4D9E4"
                    Text {
                        anchors.centerIn: parent
                        visible: picture.status !== Image.Ready
                        text: card.header.initialsText
                        textFormat: Text.PlainText
                        color: Tokens.onPastel
                        font.pixelSize: 24
                        font.weight: Font.DemiBold
                    }
                    Image {
                        id: picture
                        anchors.fill: parent
                        source: card.header.photoUrl
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        visible: status === Image.Ready
                    }
                }
                Rectangle {
                    visible: card.header.showPhotoAction
                    width: 26
                    height: 26
                    radius: 13
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    color: card.profileAccent
                    Icon {
                        anchors.centerIn: parent
                        name: card.header.photoBadgeIcon
                        size: 16
                        color: "white"
                    }
                }
                TapHandler {
                    enabled: card.header.showPhotoAction
                    onTapped: card.header.tap("profile-photo")
                }
            }

            Item {
                id: names
                objectName: card.header.showSwitch ? "profile-switch" : "profile-names"
                Layout.fillWidth: true
                implicitHeight: namesColumn.implicitHeight
                Accessible.role: card.header.showSwitch ? Accessible.Button : Accessible.Grouping
                Accessible.description: card.header.showSwitch ? card.header.switchHint : ""
                ColumnLayout {
                    id: namesColumn
                    anchors.left: parent.left
                    anchors.right: chevron.visible ? chevron.left : parent.right
                    spacing: 4
                    NameWithBadge {
                        objectName: "profile-name"
                        Layout.fillWidth: true
                        text: card.header.displayName
                        verified: card.header.verified
                        badgeSize: 18
                        color: card.onCard
                        font.pixelSize: 22
                        font.weight: Font.Bold
                    }
                    Text {
                        objectName: "profile-handle"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: card.header.handleText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: card.onCardMuted
                        font.pixelSize: 14
                    }
                    Rectangle {
                        objectName: "call-hours-pill"
                        visible: card.header.showCallHours
                        Layout.preferredWidth: pill.implicitWidth + 20
                        Layout.preferredHeight: 26
                        radius: 13
                        color: card.header.callHoursNow ? card.profileAccent : "#F2A93B"
                        Text {
                            id: pill
                            anchors.centerIn: parent
                            text: card.header.callHoursText
                            textFormat: Text.PlainText
                            color: card.header.callHoursNow ? "white" : "#22113D"
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                        }
                    }
                }
                Icon {
                    id: chevron
                    visible: card.header.showSwitch
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron-down"
                    size: 22
                    color: card.onCard
                }
                TapHandler {
                    enabled: card.header.showSwitch
                    onTapped: card.header.tap("profile-switch")
                }
            }
        }

        Text {
            objectName: "profile-bio"
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            visible: card.header.showBio
            text: card.header.bio
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: card.onCard
            font.pixelSize: 14
        }

        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: card.header.chips
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    objectName: modelData.key
                    width: chipText.implicitWidth + 24
                    height: 34
                    radius: 17
                    color: "#3B2A5E"
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.count + " " + modelData.word
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        textFormat: Text.StyledText
                        // The count is ours (digits and a unit); the word is the catalogue's.
                        text: "<b>" + chip.modelData.count + "</b> " + chip.modelData.word
                        color: card.onCard
                        font.pixelSize: 14
                    }
                    TapHandler { onTapped: card.header.tap(chip.modelData.key) }
                }
            }
        }

        Loader {
            width: parent.width
            active: card.header.showViewsCard
            visible: active
            sourceComponent: ProfileViewsCard { views: card.header.viewsCard }
        }

        // Rows, not layouts: a layout kept a destroyed delegate when the owner handed new
        // options while it was laying out, and crashed.
        Row {
            id: walletRow
            width: parent.width
            visible: card.header.showWallet
            spacing: 8
            Repeater {
                id: walletBoxes
                model: card.header.walletBoxes
                delegate: Rectangle {
                    id: box
                    required property var modelData
                    objectName: modelData.key
                    width: (walletRow.width - walletRow.spacing * Math.max(0, walletBoxes.count - 1))
                           / Math.max(1, walletBoxes.count)
                    height: 68
                    radius: 14
                    color: "#3B2A5E"
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Column {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            text: box.modelData.count
                            textFormat: Text.PlainText
                            color: card.onCard
                            font.pixelSize: 20
                            font.weight: Font.Bold
                        }
                        Text {
                            text: box.modelData.word
                            textFormat: Text.PlainText
                            color: card.onCardMuted
                            font.pixelSize: 12
                        }
                    }
                    Icon {
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        name: box.modelData.icon
                        size: 20
                        color: card.onCardMuted
                    }
                    TapHandler { onTapped: card.header.tap(box.modelData.key) }
                }
            }
        }

        Row {
            id: buttonsRow
            width: parent.width
            visible: card.header.showButtonsRow
            spacing: 8
            Repeater {
                id: buttonRepeater
                model: card.header.buttons
                delegate: ProfileButton {
                    required property var modelData
                    objectName: modelData.key
                    width: (buttonsRow.width - (card.header.showLibrary ? 44 + buttonsRow.spacing : 0)
                            - buttonsRow.spacing * Math.max(0, buttonRepeater.count - 1))
                           / Math.max(1, buttonRepeater.count)
                    label: modelData.label
                    icon: modelData.icon
                    accent: modelData.look === "highlight"
                    primary: modelData.look === "primary"
                    enabled: modelData.enabled
                    onTapped: if (enabled) card.header.tap(modelData.key)
                }
            }
            Rectangle {
                objectName: "open-library"
                visible: card.header.showLibrary
                width: 44
                height: 44
                radius: 12
                color: "transparent"
                border.width: 1.5
                border.color: Qt.rgba(1, 1, 1, 0.5)
                Accessible.role: Accessible.Button
                Accessible.name: card.header.libraryTooltip
                ToolTip.text: card.header.libraryTooltip
                ToolTip.visible: libraryHover.hovered
                Icon {
                    anchors.centerIn: parent
                    name: "bookmark"
                    size: 20
                    color: card.onCard
                }
                HoverHandler { id: libraryHover }
                TapHandler { onTapped: card.header.tap("open-library") }
            }
        }

        Text {
            objectName: "wallet-private-hint"
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            visible: card.header.showHint
            text: card.header.hintText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: card.onCardMuted
            font.pixelSize: 12
        }
    }
}

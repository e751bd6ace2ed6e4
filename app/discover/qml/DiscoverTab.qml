import QtQuick
import QtQuick.Controls
import Varnok

// The search page's body: the field, the category chips, the account entry, then the newest
// reels or the results. A pull past the top refreshes; the plus button floats at the end.
Item {
    id: tab
    required property QtObject model

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 96
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        PullToRefresh {
            id: refresher
            flickable: flick
            refreshing: tab.model.refreshing
            onPulled: tab.model.pull()
        }

        Column {
            id: column
            x: 16
            y: refresher.height + 8
            width: flick.width - 32
            spacing: 12

            TextField {
                id: field
                objectName: "discover-field"
                width: parent.width
                // Room for the search icon at the start, whichever side that is.
                leftPadding: field.LayoutMirroring.enabled ? 12 : 40
                rightPadding: field.LayoutMirroring.enabled ? 40 : 12
                horizontalAlignment: TextInput.AlignLeft
                placeholderText: tab.model.searchHint
                text: tab.model.searchText
                onTextEdited: tab.model.searchText = text
                background: Rectangle {
                    radius: 12
                    color: Tokens.surface
                }
                Icon {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 20
                    color: Tokens.muted
                }
            }

            ListView {
                objectName: "discover-chips"
                width: parent.width
                height: 36
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: tab.model.chips
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    objectName: modelData.key
                    width: chipText.implicitWidth + 24
                    height: 32
                    radius: 16
                    color: modelData.selected ? Tokens.accentFill : Tokens.surface
                    border.color: modelData.selected ? Tokens.accentFill : Tokens.line
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.checked: modelData.selected
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: chip.modelData.label
                        textFormat: Text.PlainText
                        color: chip.modelData.selected ? Tokens.onAccentFill : Tokens.strong
                    }
                    TapHandler { onTapped: tab.model.toggleChip(chip.modelData.word) }
                }
            }

            ItemDelegate {
                id: account
                objectName: "discover-account"
                width: parent.width
                visible: tab.model.accountEntry === "profile"
                height: visible ? 64 : 0
                Accessible.name: tab.model.accountTitle
                onClicked: tab.model.openAccount()
                contentItem: Item {
                    PublicAvatar {
                        id: accountAvatar
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        visible: tab.model.accountHasProfile
                        initials: tab.model.accountInitials
                        photo: tab.model.accountPhoto
                    }
                    Rectangle {
                        anchors.fill: accountAvatar
                        visible: !tab.model.accountHasProfile
                        radius: width / 2
                        color: Tokens.accentFill
                        Icon {
                            anchors.centerIn: parent
                            name: "add"
                            size: 22
                            color: Tokens.onAccentFill
                        }
                    }
                    Column {
                        anchors.left: accountAvatar.right
                        anchors.leftMargin: 12
                        anchors.right: chevron.left
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignLeft
                            text: tab.model.accountTitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Tokens.strong
                            font.weight: Font.DemiBold
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignLeft
                            text: tab.model.accountSubtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Tokens.muted
                            font.pixelSize: 12
                        }
                    }
                    Icon {
                        id: chevron
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron-end"
                        size: 20
                        mirrored: account.LayoutMirroring.enabled
                        color: Tokens.muted
                    }
                }
            }

            Text {
                objectName: "discover-under16"
                width: parent.width
                visible: tab.model.accountEntry === "under16"
                text: tab.model.under16Text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.muted
            }

            // The newest reels while no search or category is on.
            Item {
                objectName: "discover-feed"
                width: parent.width
                visible: !tab.model.showResults
                height: visible ? feedBody.height : 0
                Item {
                    id: feedBody
                    width: parent.width
                    height: tab.model.feedState === "grid" ? feedGrid.height : 120
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: tab.model.feedState === "loading"
                        running: visible
                    }
                    Text {
                        anchors.centerIn: parent
                        width: parent.width
                        visible: tab.model.feedText.length > 0
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: tab.model.feedText
                        textFormat: Text.PlainText
                        color: Tokens.muted
                    }
                    ReelGrid {
                        id: feedGrid
                        width: parent.width
                        height: gridModel.gridRows * cellHeight
                        visible: tab.model.feedState === "grid"
                        interactive: false
                        gridModel: tab.model.feedGrid
                    }
                }
            }

            Column {
                objectName: "discover-results"
                width: parent.width
                visible: tab.model.showResults
                spacing: 12

                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: tab.model.resultsState === "loading"
                    running: visible
                }
                Text {
                    objectName: "discover-no-results"
                    width: parent.width
                    visible: tab.model.resultsState === "none"
                    horizontalAlignment: Text.AlignHCenter
                    topPadding: 24
                    text: tab.model.noResultsText
                    textFormat: Text.PlainText
                    color: Tokens.muted
                }
                Loader {
                    width: parent.width
                    active: tab.model.resultsState === "shown" && tab.model.sponsored !== null
                    visible: active
                    sourceComponent: SponsoredCard { model: tab.model.sponsored }
                }
                Text {
                    visible: tab.model.resultsState === "shown" && tab.model.people.length > 0
                    text: tab.model.peopleTitle
                    textFormat: Text.PlainText
                    color: Tokens.strong
                    font.weight: Font.DemiBold
                }
                Repeater {
                    model: tab.model.resultsState === "shown" ? tab.model.people : []
                    delegate: ItemDelegate {
                        id: person
                        required property var modelData
                        objectName: modelData.key
                        width: parent.width
                        height: 56
                        Accessible.name: modelData.name
                        onClicked: tab.model.openPerson(modelData.handle)
                        contentItem: Item {
                            PublicAvatar {
                                id: personAvatar
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                initials: person.modelData.initials
                                photo: person.modelData.photo
                            }
                            Column {
                                anchors.left: personAvatar.right
                                anchors.leftMargin: 12
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                Item {
                                    width: parent.width
                                    height: personName.implicitHeight
                                    Text {
                                        id: personName
                                        anchors.left: parent.left
                                        width: Math.min(implicitWidth, parent.width - 20)
                                        elide: Text.ElideRight
                                        text: person.modelData.name
                                        textFormat: Text.PlainText
                                        color: Tokens.strong
                                        font.weight: Font.DemiBold
                                    }
                                    Icon {
                                        objectName: "verified-badge"
                                        visible: person.modelData.verified
                                        anchors.left: personName.right
                                        anchors.leftMargin: 4
                                        anchors.verticalCenter: personName.verticalCenter
                                        name: "check"
                                        size: 16
                                        color: Tokens.accentFill
                                    }
                                }
                                Text {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignLeft
                                    text: person.modelData.handleLine
                                    textFormat: Text.PlainText
                                    color: Tokens.muted
                                    font.pixelSize: 12
                                }
                            }
                        }
                    }
                }
                Text {
                    visible: tab.model.showResultReels
                    text: tab.model.reelsTitle
                    textFormat: Text.PlainText
                    color: Tokens.strong
                    font.weight: Font.DemiBold
                }
                ReelGrid {
                    width: parent.width
                    height: visible ? gridModel.gridRows * cellHeight : 0
                    visible: tab.model.showResultReels
                    interactive: false
                    gridModel: tab.model.resultsGrid
                }
            }
        }
    }

    RoundButton {
        objectName: "upload-button"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 56
        height: 56
        Accessible.name: tab.model.uploadTooltip
        ToolTip.text: tab.model.uploadTooltip
        ToolTip.visible: hovered
        onClicked: tab.model.upload()
        background: Rectangle {
            radius: width / 2
            color: Tokens.accentFill
        }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: "add"
                size: 30
                color: "white"
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/discover"

// A public profile: the bar with the handle and the menu, then the header card and the reels
// tabs or the lock panel. Sheets and dialogs of the screen show above it.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    Connections {
        target: screen.model
        function onCloseRequested() { screen.back() }
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        ToolButton {
            id: backButton
            objectName: "public-profile-back"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: screen.model.backLabel
            display: AbstractButton.IconOnly
            Accessible.name: screen.model.backLabel
            onClicked: screen.back()
            contentItem: Icon {
                name: "back"
                size: 24
                mirrored: backButton.LayoutMirroring.enabled
                color: Tokens.strong
            }
        }
        Text {
            objectName: "public-profile-handle"
            horizontalAlignment: Text.AlignLeft
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.right: menuButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: screen.model.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Tokens.strong
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        ToolButton {
            id: menuButton
            objectName: "profile-menu"
            visible: screen.model.showMenu
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: screen.model.menuTooltip
            onClicked: screen.model.openMenu()
            contentItem: Icon {
                name: "more"
                size: 24
                color: Tokens.strong
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: screen.model.state === "loading"
        running: visible
    }
    Text {
        objectName: "profile-failed"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: screen.model.state === "failed"
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: screen.model.failedText
        textFormat: Text.PlainText
        color: Tokens.muted
        font.pixelSize: 16
    }

    Flickable {
        id: flick
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: screen.model.state === "loaded"
        contentHeight: body.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: body
            x: 16
            y: 8
            width: flick.width - 32
            spacing: 16

            Loader {
                width: parent.width
                active: screen.model.header !== null
                sourceComponent: ProfileHeader { header: screen.model.header }
            }

            Loader {
                width: parent.width
                active: screen.model.scheduled !== null
                visible: active && screen.model.scheduled.shown
                sourceComponent: ScheduledLivesSection { model: screen.model.scheduled }
            }

            Loader {
                width: parent.width
                active: screen.model.shelves !== null
                // The section takes no room until a shelf with reels has loaded.
                visible: active && screen.model.shelves.shown
                sourceComponent: ShelvesSection { shelves: screen.model.shelves }
            }

            ProfileTabs {
                id: tabs
                width: parent.width
                visible: screen.model.showTabs
                titles: screen.model.tabTitles
                keys: screen.model.tabKeys
                onPicked: index => current = index
            }

            Loader {
                width: parent.width
                visible: screen.model.showTabs && tabs.current === 0
                active: screen.model.videosTab !== null
                sourceComponent: ReelGridTab { tabModel: screen.model.videosTab }
            }
            Loader {
                width: parent.width
                visible: screen.model.showTabs && tabs.current === 1
                active: screen.model.repostsTab !== null && tabs.current === 1
                sourceComponent: ReelGridTab { tabModel: screen.model.repostsTab }
            }

            Rectangle {
                objectName: "profile-lock"
                visible: screen.model.showLockPanel
                width: parent.width
                height: lock.implicitHeight + 48
                radius: 20
                color: Tokens.surface
                Column {
                    id: lock
                    anchors.centerIn: parent
                    width: parent.width - 48
                    spacing: 10
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 56
                        height: 56
                        radius: 16
                        color: Tokens.accentFill
                        Icon {
                            anchors.centerIn: parent
                            name: "lock"
                            size: 28
                            color: Tokens.onAccentFill
                        }
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: screen.model.lockedTitle
                        color: Tokens.strong
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: screen.model.lockedText
                        color: Tokens.muted
                        font.pixelSize: 14
                    }
                }
            }
        }
    }

    ReelSheetLayer {
        anchors.fill: parent
        host: screen.model.sheets
    }
}

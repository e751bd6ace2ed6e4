import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/business"
import "qrc:/varnok/settings"

// The signed-in home: the area in view above the navigation bar.
Rectangle {
    id: shell
    required property QtObject state
    color: Tokens.page

    BusinessRunner {
        anchors.fill: parent
        runner: shell.state.business

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Text {
                Layout.fillWidth: true
                Layout.preferredHeight: 64
                visible: shell.state.showAppBar
                leftPadding: 20
                rightPadding: 20
                verticalAlignment: Text.AlignVCenter
                text: shell.state.appBarTitle
                // Start side in either direction, whatever script the text is in.
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                color: Tokens.strong
                font.family: "Outfit"
                font.pixelSize: 26
                font.weight: Font.Bold
            }

            // The chats destination shows the running chat's tab; the stand-in until there is one.
            Loader {
                objectName: "chats-tab"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: shell.state.showChatTab
                // Given once per tab, so a screen never sees its tab turn null before it goes.
                readonly property QtObject shownTab: shell.state.chatTab
                onShownTabChanged: showTab()
                Component.onCompleted: showTab()
                function showTab() {
                    if (shownTab !== null)
                        setSource("qrc:/varnok/chat/ChatsTab.qml", {tab: shownTab})
                    else
                        source = ""
                }
            }

            // Stays loaded while another area shows, so the feed keeps its place; it is held then.
            Loader {
                objectName: "reels-area"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: shell.state.showReels
                readonly property QtObject shownTab: shell.state.reelsTab
                onShownTabChanged: showTab()
                Component.onCompleted: showTab()
                function showTab() {
                    if (shownTab !== null)
                        setSource("qrc:/varnok/discover/ReelsTab.qml", {model: shownTab})
                    else
                        source = ""
                }
            }

            // The calls destination: the history, favourites and new call sheet of the running chat.
            Loader {
                objectName: "calls-tab"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: shell.state.showCallsTab
                // Given once per tab, so the screen never sees its model turn null before it goes.
                readonly property QtObject shownTab: shell.state.callsTab
                onShownTabChanged: showTab()
                Component.onCompleted: showTab()
                function showTab() {
                    if (shownTab !== null)
                        setSource("qrc:/varnok/calls/CallsScreen.qml", {model: shownTab})
                    else
                        source = ""
                }
            }

            Empty {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: shell.state.showEmpty
                text: shell.state.emptyText
                icon: shell.state.emptyIcon
                iconLabel: shell.state.tabLabels[shell.state.index]
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: shell.state.showProfile
                Loader {
                    anchors.fill: parent
                    // The tab's model is made when the area is first shown.
                    active: shell.state.showProfile && shell.state.profileTab !== null
                    sourceComponent: ProfileTab {
                        model: shell.state.profileTab
                        profileCard: shell.state.profileCard
                        accountRow: shell.state.accountRow !== null ? accountRowOf : null
                    }
                }
                Text {
                    anchors.centerIn: parent
                    visible: shell.state.showProfile && shell.state.profileTab === null
                    text: shell.state.profileLabel
                    textFormat: Text.PlainText
                    color: Tokens.strong
                    font.pixelSize: 20
                }
            }

            Rectangle {
                objectName: "nav-bar"
                Layout.fillWidth: true
                Layout.preferredHeight: AppTheme.spec.navHeight
                visible: shell.state.showNavBar
                color: Tokens.surface

                RowLayout {
                    anchors.fill: parent
                    spacing: 0
                    Repeater {
                        model: shell.state.tabKeys
                        Item {
                            id: tab
                            required property string modelData
                            required property int index
                            objectName: modelData
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            readonly property bool selected: shell.state.index === index

                            Rectangle {
                                id: pill
                                anchors.horizontalCenter: parent.horizontalCenter
                                y: 10
                                width: 56
                                height: 28
                                radius: AppTheme.spec.navIndicatorRadius
                                color: tab.selected ? Tokens.accentFill : "transparent"

                                Icon {
                                    objectName: "nav-icon-" + tab.modelData
                                    anchors.centerIn: parent
                                    size: 22
                                    name: shell.state.tabIcons[tab.index]
                                    color: tab.selected ? Tokens.onAccentFill : Tokens.muted

                                    Rectangle {
                                        objectName: "nav-badge-" + tab.modelData
                                        readonly property string count: shell.state.tabBadges[tab.index]
                                        visible: count.length > 0
                                        x: parent.width - 6
                                        y: -5
                                        height: 16
                                        width: Math.max(16, badgeText.implicitWidth + 8)
                                        radius: 8
                                        color: Tokens.danger
                                        Text {
                                            id: badgeText
                                            anchors.centerIn: parent
                                            text: parent.count
                                            textFormat: Text.PlainText
                                            color: Tokens.white
                                            font.pixelSize: 10
                                            font.weight: Font.Bold
                                        }
                                    }
                                }
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                y: 42
                                text: shell.state.tabLabels[tab.index]
                                textFormat: Text.PlainText
                                color: tab.selected ? Tokens.strong : Tokens.muted
                                font.pixelSize: AppTheme.spec.navLabelSize
                                font.weight: tab.selected ? Font.Bold : Font.DemiBold
                            }
                            MouseArea {
                                id: press
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: shell.state.index = tab.index
                                onPressAndHold: shell.state.holdTab(tab.index)
                            }
                            ToolTip.visible: press.containsMouse
                            ToolTip.delay: 600
                            ToolTip.text: shell.state.tabTooltips[tab.index]
                        }
                    }
                }
            }
        }
    }

    Component {
        id: accountRowOf
        AccountRow { model: shell.state.accountRow }
    }

    // The one question about full-screen ringing; a dismissal counts as "Later".
    Loader {
        anchors.fill: parent
        active: shell.state.fullScreenPrompt
        sourceComponent: Dialog {
            objectName: "full-screen-prompt"
            anchors.centerIn: parent
            width: Math.min(shell.width - 48, 420)
            modal: true
            visible: true
            title: shell.state.fullScreenTitle
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            onRejected: shell.state.answerFullScreen(false)

            contentItem: Label {
                text: shell.state.fullScreenText
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }

            footer: DialogButtonBox {
                Button {
                    objectName: "full-screen-later"
                    text: shell.state.fullScreenLater
                    flat: true
                    onClicked: shell.state.answerFullScreen(false)
                }
                Button {
                    objectName: "full-screen-turn-on"
                    text: shell.state.fullScreenTurnOn
                    highlighted: true
                    onClicked: shell.state.answerFullScreen(true)
                }
            }
        }
    }

    // The update question, one at a time; a dismissal counts as "later".
    Loader {
        anchors.fill: parent
        active: shell.state.updatePrompt !== null && shell.state.updatePrompt.showing
        sourceComponent: Dialog {
            id: update
            objectName: "update-dialog"
            anchors.centerIn: parent
            width: Math.min(shell.width - 48, 420)
            modal: true
            visible: true
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            onRejected: shell.state.updatePrompt.answer(false)

            contentItem: ColumnLayout {
                spacing: 12
                Icon {
                    name: "update"
                    size: 36
                    color: Tokens.ink
                }
                Label {
                    text: shell.state.updatePrompt.title
                    font.family: TextStyles.style("label").family
                    font.pixelSize: TextStyles.style("label").size * 1.25
                    font.weight: Font.DemiBold
                    color: Tokens.strong
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
                Label {
                    text: shell.state.updatePrompt.body
                    color: Tokens.muted
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
            }

            footer: DialogButtonBox {
                Button {
                    objectName: "update-cancel"
                    text: shell.state.updatePrompt.later
                    flat: true
                    onClicked: shell.state.updatePrompt.answer(false)
                }
                Button {
                    objectName: "update-now"
                    text: shell.state.updatePrompt.now
                    highlighted: true
                    onClicked: shell.state.updatePrompt.answer(true)
                }
            }
        }
    }

    // A computer newly linked from elsewhere, one dialog at a time.
    Loader {
        anchors.fill: parent
        active: shell.state.linkedWatch !== null && shell.state.linkedWatch.dialogShown
        sourceComponent: NewComputerDialog {
            watch: shell.state.linkedWatch
        }
    }
}

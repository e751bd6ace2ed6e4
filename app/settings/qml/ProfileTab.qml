import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/discover" as Discover

// The home shell's fourth area: the creator studio with its activity and settings buttons, or
// the settings home under the tab's title. The model picks the view.
Rectangle {
    id: tab
    required property QtObject model
    property QtObject profileCard: null
    // The settings row of the account in use, shown above everything; none without it.
    property Component accountRow: null
    color: Tokens.page

    component SquareButton: ToolButton {
        id: square
        property string glyph
        implicitWidth: 44
        implicitHeight: 44
        contentItem: SettingsIcon { name: square.glyph; size: 22 }
        background: Rectangle { radius: 12; color: Qt.alpha(Tokens.strong, 0.06) }
    }

    // The studio with the tab's activity and settings buttons before its menu; no way back.
    Loader {
        objectName: "profile-studio"
        anchors.fill: parent
        visible: tab.model.view === "studio"
        active: tab.model.studio !== null
        sourceComponent: Discover.StudioScreen {
            model: tab.model.studio
            backShown: false
            extraActions: Row {
                spacing: 8
                SquareButton {
                    objectName: "profile-activity"
                    glyph: "notifications_none"
                    ToolTip.text: tab.model.title
                    onClicked: tab.model.openActivity()
                    Rectangle {
                        objectName: "profile-activity-badge"
                        visible: tab.model.activityBadge.length > 0
                        anchors.right: parent.right
                        anchors.top: parent.top
                        width: Math.max(18, badge.implicitWidth + 8)
                        height: 18
                        radius: 9
                        color: Tokens.danger
                        Text {
                            id: badge
                            anchors.centerIn: parent
                            text: tab.model.activityBadge
                            textFormat: Text.PlainText
                            color: Tokens.white
                            font.pixelSize: 11
                            font.bold: true
                        }
                    }
                }
                SquareButton {
                    objectName: "profile-settings"
                    glyph: "settings"
                    ToolTip.text: tab.model.settingsTip
                    onClicked: tab.model.openSettings()
                }
            }
        }
    }

    BusyIndicator {
        objectName: "profile-progress"
        anchors.centerIn: parent
        visible: tab.model.view === "progress"
        running: visible
    }

    Item {
        anchors.fill: parent
        visible: tab.model.view === "settings"
        RowLayout {
            id: settingsBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            height: 56
            Text {
                objectName: "profile-title"
                Layout.fillWidth: true
                text: tab.model.title
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                color: Tokens.strong
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            SquareButton {
                objectName: "profile-accounts"
                visible: tab.model.showAccounts
                glyph: "switch_account"
                ToolTip.text: tab.model.accountsTip
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: tab.model.accounts()
            }
        }
        Loader {
            anchors.top: settingsBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            active: tab.model.home !== null && tab.model.view === "settings"
            sourceComponent: SettingsHome {
                model: tab.model.home
                profileCard: tab.profileCard
                accountRow: tab.accountRow
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.Profile

// The settings home as a list: warnings, the profile card, the search, the sections or the
// search result, and the sign-out button. The model decides every row.
Flickable {
    id: home
    required property QtObject model
    property QtObject profileCard: null
    // Shown above everything when the device holds more than one account.
    property Component accountRow: null
    contentHeight: column.implicitHeight + 32
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    Component.onCompleted: home.model.show()

    component EntryTile: SettingsTile {
        required property var modelData
        objectName: modelData.key
        icon: modelData.icon
        title: modelData.title
        subtitle: modelData.subtitle
        value: modelData.chip
        badge: modelData.badge
        onClicked: home.model.activate(modelData.key)
    }

    Column {
        id: column
        x: 16
        y: 8
        width: home.width - 32
        spacing: 0

        Loader {
            width: parent.width
            active: home.accountRow !== null
            sourceComponent: home.accountRow
        }
        Repeater {
            model: home.model.recoveries
            Item {
                required property var modelData
                width: column.width
                height: warning.height + 16
                RecoveryWarning {
                    id: warning
                    title: home.model.labels.recoveriesTitle
                    text: modelData.text
                    stopLabel: home.model.labels.stopRecovery
                    stopKey: modelData.key
                    onStop: home.model.stopRecovery(modelData.id)
                }
            }
        }
        Loader {
            width: parent.width
            active: home.model.showProfileCard && home.profileCard !== null
            visible: active
            height: active ? 84 : 0
            sourceComponent: ProfileCard { width: column.width; height: 84; model: home.profileCard }
        }
        Item { width: 1; height: 8 }
        TextField {
            id: search
            objectName: "settings-search"
            width: parent.width
            placeholderText: home.model.labels.search
            text: home.model.query
            leftPadding: 40
            rightPadding: 40
            inputMethodHints: Qt.ImhNoPredictiveText
            onTextEdited: home.model.query = search.text
            SettingsIcon {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                color: Tokens.muted
            }
            ToolButton {
                objectName: "settings-search-clear"
                visible: home.model.showClear
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                contentItem: SettingsIcon { name: "close"; color: Tokens.muted }
                onClicked: home.model.clearQuery()
            }
        }

        Repeater {
            model: home.model.sections
            Column {
                required property var modelData
                width: column.width
                SettingsSection { title: modelData.title }
                SettingsGroup {
                    Repeater {
                        model: modelData.entries
                        EntryTile {}
                    }
                }
            }
        }
        Item { width: 1; height: 8; visible: home.model.found.length > 0 }
        SettingsGroup {
            objectName: "settings-found"
            visible: home.model.found.length > 0
            Repeater {
                model: home.model.found
                EntryTile {}
            }
        }
        Text {
            objectName: "settings-none-found"
            visible: home.model.noneFound
            width: parent.width
            height: visible ? implicitHeight + 48 : 0
            topPadding: 24
            horizontalAlignment: Text.AlignHCenter
            text: home.model.labels.noneFound
            textFormat: Text.PlainText
            color: Tokens.muted
            font.pixelSize: 14
        }

        Item { width: 1; height: 24 }
        Button {
            objectName: "settings-sign-out"
            width: parent.width
            height: 52
            text: home.model.labels.signOut
            onClicked: home.model.signOut()
            contentItem: Text {
                text: home.model.labels.signOut
                textFormat: Text.PlainText
                color: Tokens.dark ? "#FF6B7A" : "#B82E13"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 16
                color: Tokens.surface
                border.width: 1.5
                border.color: Tokens.dark ? "#2E2445" : "#F3C9BF"
            }
        }
    }

    SettingsPicker {
        objectName: "theme-picker"
        parent: Overlay.overlay
        shown: home.model.themePicker
        title: home.model.labels.theme
        rows: home.model.themeRows
        onChosen: key => home.model.chooseTheme(key)
        onDismissed: home.model.dismissTheme()
    }
}

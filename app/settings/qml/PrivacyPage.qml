import QtQuick
import QtQuick.Controls
import Varnok

// Who can reach me, findability, contacts, the public profile, the two switches, the default
// timer and the blocked list; only a note without a running chat.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backLabel

    SettingsNote {
        objectName: "privacy-load-failed"
        visible: !page.model.hasEngine
        text: page.model.labels.loadFailed
    }

    Column {
        width: parent.width
        visible: page.model.hasEngine

        SettingsLabel { x: 8; width: parent.width - 16; text: page.model.labels.reachTitle }
        SettingsGroup {
            Repeater {
                model: page.model.reachRows
                SettingsTile {
                    required property var modelData
                    objectName: modelData.key
                    icon: modelData.field === "messages" ? "chat_bubble_outline"
                          : modelData.field === "calls" ? "call" : "group_add"
                    title: modelData.title
                    subtitle: modelData.value
                    chevron: modelData.active
                    onClicked: page.model.openReach(modelData.field)
                }
            }
            Loader {
                width: parent.width
                active: page.model.hasEngine
                sourceComponent: SettingsServerSwitch {
                    objectName: "findable"
                    model: page.model.findable
                }
            }
            SettingsTile {
                objectName: "contacts-row"
                icon: "people_outline"
                title: page.model.labels.contacts
                subtitle: page.model.contactsSubtitle
                onClicked: page.model.openContacts()
            }
        }
        SettingsNote { objectName: "reach-note"; text: page.model.reachNote }

        SettingsLabel { x: 8; width: parent.width - 16; text: page.model.labels.publicProfile }
        SettingsGroup {
            Loader {
                width: parent.width
                active: page.model.hasEngine
                sourceComponent: SettingsServerSwitch {
                    objectName: "searchable"
                    model: page.model.searchable
                }
            }
            SettingsTile {
                objectName: "community-rules"
                icon: "gavel"
                title: page.model.labels.rules
                onClicked: page.model.openCommunityRules()
            }
            AdsSettingsTile { title: page.model.labels.ads; onClicked: page.model.openAds() }
        }
        Item { width: 1; height: 16 }

        SettingsGroup {
            SettingsSwitch {
                objectName: "read-receipts"
                title: page.model.labels.readReceipts
                hint: page.model.labels.readReceiptsHint
                checked: page.model.readReceipts
                onToggled: value => page.model.setReadReceipts(value)
            }
            SettingsSwitch {
                objectName: "typing"
                title: page.model.labels.typing
                hint: page.model.labels.typingHint
                checked: page.model.typing
                onToggled: value => page.model.setTyping(value)
            }
        }
        Item { width: 1; height: 16 }

        SettingsGroup {
            SettingsTile {
                objectName: "default-timer"
                icon: "timer"
                title: page.model.labels.defaultTimer
                subtitle: page.model.timerSubtitle
                onClicked: page.model.openTimer()
            }
        }
        SettingsNote { text: page.model.labels.defaultTimerHint }

        SettingsGroup {
            SettingsTile {
                objectName: "blocked-row"
                icon: "block"
                title: page.model.labels.blocked
                subtitle: page.model.blockedSubtitle
                onClicked: page.model.openBlocked()
            }
        }
    }

    SettingsPicker {
        objectName: "privacy-picker"
        parent: Overlay.overlay
        shown: page.model.picker.length > 0
        title: page.model.pickerTitle
        rows: page.model.pickerRows
        onChosen: key => page.model.choose(key)
        onDismissed: page.model.dismiss()
    }
}

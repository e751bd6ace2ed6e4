import QtQuick

// One switch: power saving.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backLabel

    SettingsGroup {
        SettingsSwitch {
            objectName: "power-saving"
            title: page.model.switchTitle
            hint: page.model.hint
            checked: page.model.on
            onToggled: value => page.model.setOn(value)
        }
    }
}

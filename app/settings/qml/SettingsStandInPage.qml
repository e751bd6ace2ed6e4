import QtQuick

// A titled page with a way back, for screens that are still to come.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backLabel
}

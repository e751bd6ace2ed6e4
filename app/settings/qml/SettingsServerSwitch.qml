import QtQuick

// A switch whose value lives on a server; its model loads once when shown and decides the rest.
SettingsSwitch {
    id: tile
    required property QtObject model
    title: tile.model.title
    hint: tile.model.hint
    checked: tile.model.on
    handled: tile.model.enabled
    onToggled: value => tile.model.toggle(value)
    Component.onCompleted: tile.model.show()
}

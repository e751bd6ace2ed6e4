import QtQuick

// The public profile's search visibility switch.
SettingsServerSwitch {
    objectName: "searchable"
}

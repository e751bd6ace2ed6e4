import QtQuick

// The ad settings row of the public profile group; it opens nothing until the ads pages land.
SettingsTile {
    objectName: "ads-settings"
    icon: "campaign"
}

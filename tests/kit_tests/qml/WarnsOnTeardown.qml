import QtQuick

Item {
    Component.onDestruction: console.warn("warned while being destroyed")
}

import QtQuick

Item {
    Component.onCompleted: console.warn("something is off")
}

import QtQuick
import QtQuick.Window

Window {
    width: 200
    height: 100
    color: "black"

    Rectangle {
        objectName: "inWindow"
        width: 40; height: 40
        color: "yellow"
    }
}

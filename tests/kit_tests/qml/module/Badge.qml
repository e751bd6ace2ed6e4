import QtQuick

Rectangle {
    property string label: ""
    width: 80
    height: 24
    color: "black"

    Text {
        objectName: "badgeLabel"
        text: parent.label
        color: "white"
        textFormat: Text.PlainText
    }
}

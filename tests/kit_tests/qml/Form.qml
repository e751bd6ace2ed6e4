import QtQuick

Rectangle {
    id: root
    color: "white"

    property string title: ""
    property int clicks: 0
    property int holds: 0
    property bool escaped: false
    property int later: 0

    Text {
        objectName: "titleText"
        text: root.title
        textFormat: Text.PlainText
    }

    Rectangle {
        objectName: "okButton"
        x: 100; y: 100; width: 120; height: 40
        color: "green"
        MouseArea {
            anchors.fill: parent
            onClicked: root.clicks += 1
        }
    }

    Rectangle {
        objectName: "holdArea"
        x: 300; y: 100; width: 120; height: 40
        MouseArea {
            anchors.fill: parent
            onPressAndHold: root.holds += 1
        }
    }

    Rectangle {
        objectName: "hiddenButton"
        x: 500; y: 100; width: 40; height: 40
        visible: false
    }

    TextInput {
        objectName: "nameField"
        x: 100; y: 200; width: 300; height: 30
        Keys.onEscapePressed: root.escaped = true
    }

    Row {
        y: 300
        Repeater {
            model: 3
            Rectangle {
                objectName: "row" + index
                width: 50; height: 50
                color: "blue"
            }
        }
    }

    Rectangle {
        objectName: "swatch"
        x: 600; y: 400; width: 100; height: 50
        color: "red"
        Rectangle {
            x: 50; width: 50; height: 50
            color: "blue"
        }
    }

    Timer {
        interval: 20
        running: true
        onTriggered: root.later = 1
    }
}

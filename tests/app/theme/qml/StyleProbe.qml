import QtQuick
import QtQuick.Controls
import Varnok

// One control of each kind the app shows, for reading what the style made of them.
Rectangle {
    width: 400
    height: 400
    color: Tokens.surface
    property alias dialog: dialog
    property alias menu: menu
    property alias tip: tip

    Button { objectName: "filled"; highlighted: true; text: "Go" }
    Button { objectName: "outlined"; y: 50; text: "Go" }
    Button { objectName: "destructive"; y: 100; highlighted: true; destructive: true; text: "Delete" }
    ToolButton { objectName: "back"; y: 150; icon.name: "back" }
    TextField { objectName: "field"; y: 200 }
    TabBar {
        objectName: "tabs"
        y: 250
        width: 300
        TabButton { objectName: "tab-on"; text: "One" }
        TabButton { objectName: "tab-off"; text: "Two" }
    }
    Dialog { id: dialog; title: "Title" }
    Menu { id: menu; MenuItem { text: "Item" } }
    ToolTip { id: tip; text: "Tip" }
}

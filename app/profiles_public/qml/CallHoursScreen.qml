import QtQuick
import QtQuick.Controls
import Varnok

// Call hours: the switch, and while on the from and to rows; Save stores them.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    Connections {
        target: screen.model
        function onCloseRequested() { screen.back() }
    }
    OwnerPageBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: screen.model.title
        onBack: screen.back()
        Button {
            objectName: "save-call-hours"
            highlighted: true
            enabled: screen.model.canSave
            text: screen.model.saveText
            onClicked: screen.model.tapSave()
        }
    }
    Rectangle {
        anchors.top: bar.bottom
        anchors.topMargin: 8
        x: 16
        width: parent.width - 32
        height: card.implicitHeight
        radius: 16
        color: Tokens.surface
        Column {
            id: card
            width: parent.width
            Item {
                width: parent.width
                height: texts.implicitHeight + 32
                Column {
                    id: texts
                    x: 16
                    y: 16
                    width: parent.width - 32 - toggle.width
                    spacing: 4
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        text: screen.model.switchTitle
                        textFormat: Text.PlainText
                        color: Tokens.strong
                        font.pixelSize: 16
                        font.weight: Font.Bold
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        text: screen.model.switchHint
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Tokens.muted
                        font.pixelSize: 13
                    }
                }
                Switch {
                    id: toggle
                    objectName: "call-hours-switch"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    checked: screen.model.on
                    onToggled: screen.model.on = checked
                }
            }
            Repeater {
                model: screen.model.on ? 2 : 0
                delegate: Column {
                    required property int index
                    width: card.width
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Tokens.line
                    }
                    ItemDelegate {
                        objectName: index === 0 ? "call-from" : "call-to"
                        width: parent.width
                        height: 52
                        onClicked: index === 0 ? screen.model.pickFrom() : screen.model.pickTo()
                        contentItem: Item {
                            Text {
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                text: index === 0 ? screen.model.fromLabel : screen.model.toLabel
                                textFormat: Text.PlainText
                                color: Tokens.strong
                                font.pixelSize: 15
                            }
                            Text {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: index === 0 ? screen.model.fromText : screen.model.toText
                                textFormat: Text.PlainText
                                color: Tokens.strong
                                font.pixelSize: 15
                                font.weight: Font.Bold
                            }
                        }
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The creator tools hub: the tools of the acting profile and the switch that holds comments.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        AppBar {
            Layout.fillWidth: true
            backName: "creator-tools-back"
            backTooltip: screen.model.backTooltip
            title: screen.model.title
            onBack: screen.back()
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            CreatorWaiting {
                anchors.fill: parent
                page: screen.model
            }
            Flickable {
                anchors.fill: parent
                visible: !screen.model.loading && !screen.model.failed
                contentHeight: rows.implicitHeight
                clip: true
                ColumnLayout {
                    id: rows
                    width: parent.width
                    spacing: 0
                    Repeater {
                        model: screen.model.rows
                        ToolRow {
                            required property var modelData
                            Layout.fillWidth: true
                            objectName: modelData.key
                            iconName: modelData.icon
                            title: modelData.title
                            hint: modelData.hint
                            onClicked: screen.model.open(modelData.kind)
                        }
                    }
                    ToolRow {
                        id: holdRow
                        objectName: "tools-hold"
                        Layout.fillWidth: true
                        iconName: "pause"
                        title: screen.model.holdTitle
                        hint: screen.model.holdHint
                        chevron: false
                        onClicked: screen.model.setHold(!screen.model.holdComments)
                        Switch {
                            objectName: "tools-hold-switch"
                            checked: screen.model.holdComments
                            enabled: screen.model.holdEnabled
                            // The switch shows the server's answer; a tap only asks.
                            onToggled: {
                                const wanted = checked
                                checked = Qt.binding(function() { return screen.model.holdComments })
                                screen.model.setHold(wanted)
                            }
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Tokens.line
                    }
                    Repeater {
                        model: screen.model.lowerRows
                        ToolRow {
                            required property var modelData
                            Layout.fillWidth: true
                            objectName: modelData.key
                            iconName: modelData.icon
                            title: modelData.title
                            hint: modelData.hint
                            onClicked: screen.model.open(modelData.kind)
                        }
                    }
                }
            }
        }
    }
}

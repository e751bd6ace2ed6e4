import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// One seat: its label and role, its menu for a seat the own seat manages, then its devices.
Rectangle {
    id: card
    required property var seat
    required property QtObject model
    signal menuChosen(string seatId, string value)
    signal deviceRemoveAsked(string seatId, string deviceId)
    objectName: seat.key
    radius: 12
    color: Tokens.surface
    implicitHeight: column.implicitHeight + 16

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 2
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    horizontalAlignment: Text.AlignLeft
                    objectName: "seat-title-" + card.seat.id
                    Layout.fillWidth: true
                    text: card.seat.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Tokens.ink
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    text: card.seat.role
                    textFormat: Text.PlainText
                    color: Tokens.muted
                    font.pixelSize: 13
                }
            }
            ToolButton {
                id: menuButton
                objectName: card.seat.menuKey
                visible: card.seat.menu.length > 0
                ToolTip.text: card.model.texts.more
                Accessible.name: card.model.texts.more
                contentItem: Icon { name: "more"; size: 20; color: Tokens.muted }
                onClicked: menu.popup(menuButton, 0, menuButton.height)
            }
        }
        Menu {
            id: menu
            Repeater {
                model: card.seat.menu
                MenuItem {
                    required property var modelData
                    id: entry
                    objectName: "seat-menu-" + modelData.value
                    text: modelData.text
                    contentItem: Text {
                        text: entry.text
                        textFormat: Text.PlainText
                        color: entry.modelData.danger ? Tokens.danger : Tokens.ink
                    }
                    onTriggered: card.menuChosen(card.seat.id, modelData.value)
                }
            }
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.leftMargin: 8
            visible: text !== ""
            text: card.seat.noDevices
            textFormat: Text.PlainText
            color: Tokens.muted
            font.pixelSize: 12
        }
        Repeater {
            model: card.seat.devices
            RowLayout {
                required property var modelData
                objectName: "device-" + modelData.id
                Layout.fillWidth: true
                Layout.leftMargin: 8
                spacing: 10
                Icon { name: modelData.icon; size: 20; color: Tokens.muted }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Tokens.ink
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        visible: text !== ""
                        text: modelData.subtitle
                        textFormat: Text.PlainText
                        color: Tokens.muted
                        font.pixelSize: 12
                    }
                }
                ToolButton {
                    objectName: modelData.key
                    visible: modelData.removable
                    ToolTip.text: card.model.texts.removeDevice
                    Accessible.name: card.model.texts.removeDevice
                    contentItem: Icon { name: "close"; size: 18; color: Tokens.danger }
                    onClicked: card.deviceRemoveAsked(card.seat.id, modelData.id)
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// Every styled control on one page, with one of the popups open: for looking at in both
// brightnesses.
Rectangle {
    id: root
    required property string shown
    required property var icons
    color: Tokens.page

    Component.onCompleted: {
        if (shown === "dialog") dialog.open()
        else if (shown === "menu") menu.popup(moreButton, 0, moreButton.height)
        else if (shown === "sheet") sheet.open()
        else if (shown === "combo") combo.popup.open()
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 24

        ColumnLayout {
            Layout.preferredWidth: 760
            Layout.fillWidth: false
            Layout.fillHeight: true
            spacing: 16

            Label {
                text: "Varnok controls"
                font.pixelSize: AppTheme.spec.appBarTitleSize
                font.weight: AppTheme.spec.appBarTitleWeight
            }
            RowLayout {
                spacing: 12
                Button { text: "Filled"; highlighted: true }
                Button { text: "Outlined" }
                Button { text: "Text"; flat: true }
                Button { text: "Delete"; highlighted: true; destructive: true }
                Button { text: "Not sent"; flat: true; destructive: true; icon.name: "warning" }
                Button { text: "Disabled"; highlighted: true; enabled: false }
            }
            RowLayout {
                spacing: 4
                ToolButton { icon.name: "back" }
                ToolButton {
                    id: tipped
                    icon.name: "video"
                    ToolTip.text: "Video call"
                    ToolTip.visible: root.shown === "controls"
                }
                ToolButton { icon.name: "call" }
                ToolButton { id: moreButton; icon.name: "more" }
                ToolButton { icon.name: "delete"; destructive: true }
                ToolButton { icon.name: "close"; enabled: false }
                RoundButton { icon.name: "send" }
                RoundButton { icon.name: "mic" }
                RoundButton { icon.name: "close"; flat: true }
                RoundButton { icon.name: "add"; text: "New folder"; radius: 28; height: 56 }
            }
            RowLayout {
                spacing: 12
                TextField { Layout.preferredWidth: 240; placeholderText: "Search or start a chat" }
                TextField { Layout.preferredWidth: 240; text: "alice"; focus: true }
                TextField { Layout.preferredWidth: 240; text: "@@"; error: true }
            }
            RowLayout {
                spacing: 12
                TextArea {
                    Layout.preferredWidth: 360
                    placeholderText: "Message"
                    wrapMode: TextEdit.Wrap
                }
                ComboBox {
                    id: combo
                    Layout.preferredWidth: 240
                    model: ["Sweden", "Germany", "Pakistan", "Spain"]
                }
                BusyIndicator { running: true }
            }
            RowLayout {
                spacing: 16
                CheckBox { text: "I agree"; checked: true }
                CheckBox { text: "Not yet" }
                Switch { text: "Topics"; checked: true }
                Switch { text: "Off" }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: rows.implicitHeight + 16
                radius: AppTheme.spec.cardRadius
                color: Tokens.surface
                Column {
                    id: rows
                    x: 8
                    y: 8
                    width: parent.width - 16
                    ItemDelegate { width: parent.width; icon.name: "folder"; text: "Work" }
                    ItemDelegate { width: parent.width; icon.name: "check"; text: "1 day"; highlighted: true }
                    ItemDelegate { width: parent.width; icon.name: "delete"; text: "Delete chat"; destructive: true }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: AppTheme.spec.cardRadius
            color: Tokens.surface
            Flow {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8
                Repeater {
                    model: root.icons
                    Column {
                        required property string modelData
                        width: 84
                        spacing: 4
                        Icon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: parent.modelData
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: parent.modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Tokens.muted
                            font.pixelSize: 11
                        }
                    }
                }
            }
        }
    }

    Menu {
        id: menu
        MenuItem { text: "Search"; icon.name: "search" }
        MenuItem { text: "Mute notifications"; icon.name: "muted" }
        MenuSeparator {}
        MenuItem { text: "Block"; destructive: true }
    }

    Dialog {
        id: dialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 440
        modal: true
        title: "Delete this request?"
        contentItem: ColumnLayout {
            spacing: 12
            Label {
                Layout.fillWidth: true
                text: "The chat and its messages go from this device."
                wrapMode: Text.WordWrap
            }
            TextField { Layout.fillWidth: true; placeholderText: "Reason (optional)" }
        }
        footer: DialogButtonBox {
            Button { text: "Cancel"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button {
                text: "Delete"
                highlighted: true
                destructive: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }

    Popup {
        id: sheet
        parent: Overlay.overlay
        width: parent ? parent.width : 0
        y: parent ? parent.height - height : 0
        // Sized from its rows, as the app's sheets are.
        height: sheetRows.implicitHeight + topPadding + bottomPadding
        modal: true
        contentItem: Column {
            id: sheetRows
            ItemDelegate { width: parent.width; icon.name: "pin"; text: "Pin" }
            ItemDelegate { width: parent.width; icon.name: "archive"; text: "Archive" }
            ItemDelegate { width: parent.width; icon.name: "folder-add"; text: "Add to folder" }
            ItemDelegate { width: parent.width; icon.name: "delete"; text: "Delete"; destructive: true }
        }
    }
}

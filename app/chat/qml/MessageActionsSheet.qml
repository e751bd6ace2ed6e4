import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// The actions sheet of one message over a MessageActionsModel; the model decides every row.
Popup {
    id: popup
    property QtObject sheet: null
    parent: Overlay.overlay
    width: parent ? parent.width : 0
    height: parent ? Math.min(implicitHeight, parent.height) : 0
    y: parent ? parent.height - height : 0
    modal: true
    // The overlay is outside the screen, so the tokens are given here too.
    palette.text: Tokens.strong
    palette.windowText: Tokens.strong
    palette.buttonText: Tokens.strong
    palette.button: Tokens.surface
    palette.base: Tokens.surface
    palette.window: Tokens.surface
    palette.light: Tokens.surface
    palette.midlight: Tokens.page
    // The page colour, so the big actions on the surface colour stand out.
    background: Rectangle {
        color: Tokens.page
        radius: 16
        border.color: Tokens.line
    }
    padding: 16
    onClosed: if (sheet) sheet.dismiss()

    Connections {
        target: popup.sheet
        function onClosed() { popup.close() }
    }

    contentItem: ColumnLayout {
        objectName: "actions-sheet"
        // Popups sit on the window's overlay, outside the screen's mirrored layout.
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 12
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 36
            height: 4
            radius: 2
            color: Tokens.line
        }
        RowLayout {
            Layout.fillWidth: true
            visible: popup.sheet ? popup.sheet.reactionsVisible : false
            spacing: 4
            Repeater {
                model: popup.sheet ? popup.sheet.reactions : []
                Item {
                    required property var modelData
                    required property int index
                    objectName: "quick-reaction-" + index
                    Layout.fillWidth: true
                    implicitHeight: 56
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.checkable: true
                    Accessible.checked: modelData.selected
                    Rectangle {
                        anchors.centerIn: parent
                        width: 56
                        height: 56
                        radius: 28
                        color: modelData.selected ? Tokens.accentFill : "transparent"
                    }
                    Text {
                        anchors.centerIn: parent
                        text: modelData.emoji
                        font.family: "Noto Color Emoji"
                        font.pixelSize: 30
                        Accessible.ignored: true
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: popup.sheet.choose("react:" + modelData.emoji)
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            BigAction {
                objectName: "action-reply"
                visible: popup.sheet ? popup.sheet.replyVisible : false
                icon: "reply"
                label: popup.sheet ? popup.sheet.replyText : ""
                onTapped: popup.sheet.choose("reply")
            }
            BigAction {
                objectName: "action-forward"
                visible: popup.sheet ? popup.sheet.forwardVisible : false
                icon: "forward"
                label: popup.sheet ? popup.sheet.forwardText : ""
                onTapped: popup.sheet.choose("forward")
            }
            BigAction {
                objectName: "action-copy"
                visible: popup.sheet ? popup.sheet.copyVisible : false
                icon: "copy"
                label: popup.sheet ? popup.sheet.copyText : ""
                onTapped: popup.sheet.choose("copy")
            }
            BigAction {
                objectName: "action-delete"
                icon: "delete"
                danger: true
                label: popup.sheet ? popup.sheet.deleteText : ""
                onTapped: popup.sheet.choose("delete")
            }
        }
        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: Tokens.line
        }
        ItemDelegate {
            objectName: "action-pin"
            Layout.fillWidth: true
            visible: popup.sheet ? popup.sheet.pinVisible : false
            icon.name: "pin"
            text: popup.sheet ? popup.sheet.pinText : ""
            onClicked: popup.sheet.choose("pin")
        }
        ItemDelegate {
            objectName: "action-edit"
            Layout.fillWidth: true
            visible: popup.sheet ? popup.sheet.editVisible : false
            icon.name: "edit"
            text: popup.sheet ? popup.sheet.editText : ""
            onClicked: popup.sheet.choose("edit")
        }
        ItemDelegate {
            objectName: "action-report"
            Layout.fillWidth: true
            visible: popup.sheet ? popup.sheet.reportVisible : false
            icon.name: "flag"
            destructive: true
            text: popup.sheet ? popup.sheet.reportText : ""
            onClicked: popup.sheet.choose("report")
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The seats of the business over SeatsScreenModel; dialogs ask, the model acts one at a time.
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
            backName: "seats-back"
            backTooltip: screen.model.backTooltip
            title: screen.model.title
            onBack: screen.back()
            ToolButton {
                objectName: "seat-audit"
                visible: screen.model.manage
                ToolTip.text: screen.model.texts.audit
                Accessible.name: screen.model.texts.audit
                contentItem: Icon { name: "clock"; size: 20; color: Tokens.strong }
                onClicked: screen.model.openAudit()
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicator {
                anchors.centerIn: parent
                visible: !screen.model.hasList && screen.model.loadError === ""
                running: visible
            }
            Text {
                objectName: "seats-error"
                anchors.centerIn: parent
                width: parent.width - 48
                visible: text !== ""
                text: screen.model.loadError
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: Tokens.muted
                font.pixelSize: 15
            }
            ListView {
                id: list
                anchors.fill: parent
                anchors.margins: 12
                visible: screen.model.hasList
                spacing: 8
                clip: true
                // Pulled past the top: fetch the list again.
                onDragEnded: if (contentY < -64) screen.model.reload()
                header: ColumnLayout {
                    width: list.width
                    spacing: 4
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        objectName: "seats-organisation"
                        Layout.fillWidth: true
                        text: screen.model.organisation
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Tokens.strong
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        objectName: "seats-read-only"
                        Layout.fillWidth: true
                        Layout.bottomMargin: 8
                        visible: text !== ""
                        text: screen.model.readOnly
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Tokens.muted
                        font.pixelSize: 12
                    }
                }
                model: screen.model.seats
                delegate: SeatCard {
                    required property var modelData
                    width: list.width
                    seat: modelData
                    model: screen.model
                    onMenuChosen: (seatId, value) => screen.menu(seatId, value)
                    onDeviceRemoveAsked: (seatId, deviceId) =>
                        confirm.ask(screen.model.removeDeviceQuestion(seatId, deviceId),
                                    screen.model.texts.cancel,
                                    () => screen.model.removeDevice(seatId, deviceId))
                }
                footer: Item { width: 1; height: 72 }
            }
        }
    }
    RoundButton {
        objectName: "seat-add"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        visible: screen.model.manage
        enabled: !screen.model.busy
        radius: 24
        padding: 14
        contentItem: RowLayout {
            spacing: 8
            Icon { name: "add"; size: 20; color: Tokens.onAccentFill }
            Text {
                horizontalAlignment: Text.AlignLeft
                text: screen.model.texts.add
                textFormat: Text.PlainText
                color: Tokens.onAccentFill
            }
        }
        background: Rectangle { radius: 24; color: Tokens.accentFill; opacity: parent.enabled ? 1 : 0.5 }
        onClicked: addDialog.ask()
    }

    function menu(seatId, value) {
        if (value === "code")
            screen.showCode(screen.model.seatCode(seatId))
        else if (value === "role")
            roleDialog.ask(seatId)
        else if (value === "rename")
            renameDialog.ask(seatId)
        else if (value === "remove")
            confirm.ask(screen.model.removeSeatQuestion(seatId), screen.model.texts.cancel,
                        () => screen.model.removeSeat(seatId))
    }
    // Made when shown: the chats tab's pages load without the QR type until a code is asked.
    function showCode(code) {
        if (!code)
            return
        const made = Qt.createComponent("qrc:/varnok/business/SeatCodeDialog.qml")
        const d = made.createObject(screen, { model: code })
        d.finished.connect(() => {
            screen.model.codeClosed(code)
            d.destroy()
        })
        d.open()
    }

    Connections {
        target: screen.model
        function onCodeAsked(code) { screen.showCode(code) }
    }
    ConfirmDialog { id: confirm }
    AddSeatDialog {
        id: addDialog
        model: screen.model
        onAdded: (label, role) => screen.model.add(label, role)
    }
    RenameDialog {
        id: renameDialog
        model: screen.model
    }
    RoleDialog {
        id: roleDialog
        model: screen.model
        onChosen: (seatId, role) => {
            const step = screen.model.roleStep(seatId, role)
            if (step === "confirm")
                confirm.ask(screen.model.makeOwnerQuestion(seatId), screen.model.texts.cancel,
                            () => screen.model.changeRole(seatId, role))
            else if (step === "send")
                screen.model.changeRole(seatId, role)
        }
    }
}

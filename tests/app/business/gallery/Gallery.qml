import QtQuick
import QtQuick.Controls
import Varnok
import Varnok.L10n
import "qrc:/varnok/business"
import "qrc:/varnok/shell"

// The review window: one business screen, with a dialog of it open where the state asks.
Rectangle {
    id: root
    required property string kind
    required property string dialog
    required property QtObject model
    property QtObject extra: null
    color: Tokens.page
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Loader {
        anchors.fill: parent
        sourceComponent: root.kind === "settings" ? settings
                       : root.kind === "seats" ? seats
                       : root.kind === "join" ? join : audit
    }
    Component { id: settings; BusinessSettingsScreen { model: root.model } }
    Component { id: seats; SeatsScreen { model: root.model } }
    Component { id: join; JoinBusinessScreen { model: root.model } }
    Component { id: audit; AuditScreen { model: root.model } }

    DayDialog {
        id: dayDialog
        closedText: root.kind === "settings" ? root.model.closedText : ""
        setHoursText: root.kind === "settings" ? root.model.setHoursText : ""
    }
    Loader {
        active: root.dialog === "time-picker"
        anchors.fill: parent
        sourceComponent: TimePickerDialog { request: root.extra }
    }
    Loader {
        id: seatDialogs
        active: root.kind === "seats"
        sourceComponent: Item {
            property alias add: add
            property alias role: role
            property alias confirm: confirm
            AddSeatDialog { id: add; model: root.model }
            RoleDialog { id: role; model: root.model }
            ConfirmDialog { id: confirm }
        }
    }
    Loader {
        active: root.dialog === "seat-code"
        sourceComponent: SeatCodeDialog { model: root.extra; visible: true }
    }

    // Called once the first frame is out.
    function openDialog() {
        if (root.dialog === "day")
            dayDialog.ask(3)
        else if (root.dialog === "add-seat")
            seatDialogs.item.add.ask()
        else if (root.dialog === "role")
            seatDialogs.item.role.ask("seat-a")
        else if (root.dialog === "remove")
            seatDialogs.item.confirm.ask(root.model.removeSeatQuestion("seat-a"),
                                         root.model.texts.cancel, null)
    }
}

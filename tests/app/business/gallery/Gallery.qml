import QtQuick
import QtQuick.Controls
import Varnok
import Varnok.L10n
import "qrc:/varnok/business"
import "qrc:/varnok/chat"
import "qrc:/varnok/shell"

// The review window: one business screen, with a dialog of it open where the state asks.
Rectangle {
    id: root
    required property string kind
    required property string dialog
    required property QtObject model
    property QtObject extra: null
    property var taps: []
    color: Tokens.page
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Loader {
        anchors.fill: parent
        sourceComponent: root.kind === "settings" ? settings
                       : root.kind === "seats" ? seats
                       : root.kind === "join" ? join
                       : root.kind === "inbox" ? inbox
                       : root.kind === "panel" ? panel
                       : root.kind === "entry" ? entry
                       : root.kind === "customer" ? customer
                       : root.kind === "runner" ? runner
                       : root.kind === "badge" ? badge
                       : root.kind === "bubble" ? bubble : audit
    }
    // An automatic reply in the customer's chat, marked as the conversation screen marks it.
    Component {
        id: bubble
        Item {
            Bubble {
                x: 24
                y: 24
                width: 640
                automaticLabel: root.model.automaticText !== ""
                    && root.model.automatic("acc-shop/a1") ? root.model.automaticText : ""
                row: ({kind: "bubble", messageId: "acc-shop/a1", own: false, layout: "text",
                       sender: "", forwardedText: "", hasReply: false, replyAuthor: "",
                       replyFound: false, replyItalic: false, replyText: "",
                       body: "We are closed now. We open again tomorrow at 07:00.",
                       bodyItalic: false, contentOpacity: 1, emojiFont: "", emojiSize: 0,
                       animationCode: "", meta: "18:04", reactions: [], retry: false, transcriptLine: false,
                       retryText: ""})
            }
        }
    }
    // An account row of the accounts sheet: the name, then the business line.
    Component {
        id: badge
        Column {
            padding: 24
            spacing: 2
            Text {
                text: "Olga Berg"
                textFormat: Text.PlainText
                color: Tokens.strong
                font.pixelSize: 16
            }
            BusinessAccountBadge { width: 320; model: root.model }
        }
    }
    Component { id: runner; BusinessRunner { runner: root.model } }
    Component { id: inbox; BusinessInboxScreen { model: root.model } }
    // The strip as it stands above a customer's messages.
    Component {
        id: panel
        Column {
            CasePanel { width: parent.width; model: root.model }
        }
    }
    // The entry as it heads the chat list.
    Component {
        id: entry
        Column {
            BusinessInboxEntry { width: parent.width; model: root.model }
        }
    }
    // A customer's chat: the badge of its app bar and the notice above the messages.
    Component {
        id: customer
        Column {
            spacing: 8
            Row {
                anchors.right: parent.right
                BusinessBadgeButton { model: root.model }
            }
            BusinessNotice { width: parent.width; model: root.model }
        }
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

    function named(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = named(item.children[i], name)
            if (found)
                return found
        }
        return null
    }
    // Each tap a while after the one before, so a sheet stands before its row is tapped.
    Timer {
        id: tapping
        property int next: 0
        interval: 400
        repeat: true
        onTriggered: {
            if (next >= root.taps.length) {
                stop()
                return
            }
            const item = root.named(root.Window.window.contentItem, root.taps[next++])
            if (item)
                item.clicked()
        }
    }

    // Called once the first frame is out.
    function openDialog() {
        if (root.taps.length > 0)
            tapping.start()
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

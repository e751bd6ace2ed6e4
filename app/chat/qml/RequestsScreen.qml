import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The incoming message requests over their RequestsModel.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    AppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        backName: "requests-back"
        backTooltip: screen.model.backTooltip
        title: screen.model.title
        onBack: screen.back()
    }

    ListView {
        id: list
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: screen.model
        header: Column {
            width: list.width
            Text {
                objectName: "requests-help"
                width: list.width
                padding: 16
                text: screen.model.help
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: 13
            }
            Text {
                objectName: "no-requests"
                width: list.width
                padding: 24
                visible: screen.model.showEmpty
                text: screen.model.emptyText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Tokens.muted
            }
        }
        delegate: ThreadRow {
            width: list.width
            onTapped: screen.model.open(conversationId)
            onHeld: sheet.openFor(conversationId)
        }
    }

    ThreadActionsSheet { id: sheet; model: screen.model }
}

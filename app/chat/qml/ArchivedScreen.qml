import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The archived chats over their ArchivedModel.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    AppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        backName: "archived-back"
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
        header: Text {
            objectName: "archived-help"
            width: list.width
            padding: 16
            text: screen.model.help
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            color: Tokens.muted
            font.pixelSize: 13
        }
        delegate: ThreadRow {
            width: list.width
            onTapped: screen.model.open(conversationId)
            onHeld: sheet.openFor(conversationId)
        }
    }

    ThreadActionsSheet { id: sheet; model: screen.model }
}

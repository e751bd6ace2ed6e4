import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// A group's invite links over their InviteLinksModel, with the sheet of link lifetimes.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    AppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        backName: "invite-links-back"
        backTooltip: screen.model.backTooltip
        title: screen.model.title
        onBack: screen.back()
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: screen.model.loading
        running: visible
    }

    ListView {
        id: list
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !screen.model.loading
        clip: true
        spacing: 12
        model: screen.model
        header: Column {
            width: list.width
            Text {
                width: parent.width
                padding: 16
                text: screen.model.hint
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: 13
            }
            Text {
                objectName: "no-invite-links"
                width: parent.width
                padding: 24
                visible: screen.model.showEmpty
                text: screen.model.emptyText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Tokens.muted
            }
        }
        footer: Item { height: 96 }
        delegate: Rectangle {
            id: card
            required property string token
            required property string url
            required property string detail
            objectName: "invite-" + token
            x: 16
            width: list.width - 32
            height: cardColumn.implicitHeight + 24
            radius: 12
            color: Tokens.surface
            ColumnLayout {
                id: cardColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 6
                TextEdit {
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WrapAnywhere
                    text: card.url
                    color: Tokens.strong
                    font.weight: Font.Bold
                }
                Text {
                    Layout.fillWidth: true
                    text: card.detail
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    color: Tokens.muted
                    font.pixelSize: 13
                }
                RowLayout {
                    Layout.alignment: Qt.AlignRight
                    spacing: 4
                    ToolButton {
                        objectName: "share-" + card.token
                        icon.name: "share"
                        ToolTip.text: screen.model.shareTooltip
                        Accessible.name: screen.model.shareTooltip
                        onClicked: screen.model.share(card.token)
                    }
                    ToolButton {
                        objectName: "copy-" + card.token
                        icon.name: "copy"
                        ToolTip.text: screen.model.copyTooltip
                        Accessible.name: screen.model.copyTooltip
                        onClicked: screen.model.copy(card.token)
                    }
                    Button {
                        objectName: "revoke-" + card.token
                        flat: true
                        text: screen.model.revokeText
                        palette.buttonText: Tokens.danger
                        onClicked: screen.model.revoke(card.token)
                    }
                }
            }
        }
    }

    RoundButton {
        objectName: "new-invite-link"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        height: 56
        radius: 28
        padding: 16
        icon.name: "link"
        text: screen.model.newLinkText
        onClicked: lifetimes.open()
    }

    Popup {
        id: lifetimes
        objectName: "invite-lifetimes"
        parent: Overlay.overlay
        width: parent ? parent.width : 0
        y: parent ? parent.height - height : 0
        height: lifetimeColumn.implicitHeight + topPadding + bottomPadding
        modal: true
        Column {
            id: lifetimeColumn
            width: parent.width
            Repeater {
                model: screen.model.lifetimes
                ItemDelegate {
                    required property var modelData
                    objectName: modelData.key
                    width: parent.width
                    text: modelData.text
                    onClicked: {
                        lifetimes.close()
                        screen.model.create(modelData.hours)
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The creator's moderators: invite by username, remove.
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
            backName: "moderators-back"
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
                id: list
                anchors.fill: parent
                visible: screen.model.loaded
                clip: true
                contentHeight: column.implicitHeight + 24
                ColumnLayout {
                    id: column
                    width: list.width
                    spacing: 12
                    Text {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        Layout.bottomMargin: 0
                        text: screen.model.hint
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        color: Tokens.muted
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        spacing: 8
                        Text {
                            text: "@"
                            color: Tokens.muted
                            font.pixelSize: TextStyles.style("body").size
                        }
                        TextField {
                            objectName: "moderator-handle"
                            Layout.fillWidth: true
                            placeholderText: screen.model.fieldLabel
                            enabled: screen.model.inviteEnabled
                            text: screen.model.field
                            onTextEdited: screen.model.field = text
                            onAccepted: screen.model.invite()
                        }
                        Button {
                            objectName: "moderator-invite"
                            highlighted: true
                            enabled: screen.model.inviteEnabled
                            text: screen.model.inviteText
                            onClicked: screen.model.invite()
                        }
                    }
                    Text {
                        objectName: "moderators-full"
                        Layout.leftMargin: 16
                        Layout.fillWidth: true
                        visible: screen.model.showFull
                        text: screen.model.fullText
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        color: Tokens.muted
                        font.pixelSize: TextStyles.style("small").size
                    }
                    Text {
                        objectName: "moderators-count"
                        Layout.leftMargin: 16
                        text: screen.model.countText
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        color: Tokens.strong
                        font.pixelSize: TextStyles.style("label").size
                    }
                    Text {
                        objectName: "moderators-empty"
                        Layout.fillWidth: true
                        Layout.topMargin: 24
                        visible: screen.model.showEmpty
                        horizontalAlignment: Text.AlignHCenter
                        text: screen.model.emptyText
                        textFormat: Text.PlainText
                        color: Tokens.muted
                    }
                    Repeater {
                        model: screen.model.rows
                        ToolRow {
                            id: row
                            required property var model
                            Layout.fillWidth: true
                            objectName: row.model.key
                            iconName: "shield"
                            title: row.model.title
                            hint: row.model.subtitle
                            chevron: false
                            Button {
                                objectName: row.model.removeKey
                                flat: true
                                text: screen.model.removeText
                                onClicked: screen.model.remove(row.model.accountId)
                            }
                        }
                    }
                }
            }
        }
    }
    CreatorConfirm {
        question: screen.model.question
    }
}

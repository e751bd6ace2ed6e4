import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The profiles that asked this account to moderate their comments.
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
            backName: "moderating-back"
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
            Text {
                objectName: "moderating-empty"
                anchors.centerIn: parent
                visible: screen.model.showEmpty
                text: screen.model.emptyText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                color: Tokens.muted
            }
            ListView {
                id: list
                anchors.fill: parent
                anchors.margins: 16
                visible: screen.model.loaded
                spacing: 12
                clip: true
                model: screen.model.rows
                delegate: Rectangle {
                    id: card
                    required property var model
                    objectName: card.model.key
                    width: list.width
                    height: column.implicitHeight + 32
                    radius: 12
                    color: Tokens.surface
                    ColumnLayout {
                        id: column
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 4
                        Text {
                            Layout.fillWidth: true
                            text: card.model.name
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            font.bold: true
                            color: Tokens.strong
                        }
                        Text {
                            Layout.fillWidth: true
                            text: card.model.handleText
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            color: Tokens.muted
                        }
                        Text {
                            Layout.fillWidth: true
                            text: card.model.status
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            wrapMode: Text.Wrap
                            color: Tokens.strong
                            font.pixelSize: TextStyles.style("small").size
                        }
                        RowLayout {
                            Layout.topMargin: 8
                            spacing: 8
                            Button {
                                objectName: card.model.primaryKey
                                highlighted: true
                                text: card.model.primaryText
                                onClicked: screen.model.primary(card.model.profileKey)
                            }
                            Button {
                                objectName: card.model.secondaryKey
                                text: card.model.secondaryText
                                onClicked: screen.model.leave(card.model.profileKey)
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

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// Posts waiting for their time, each with a menu to move or cancel it.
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
            backName: "scheduled-back"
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
                objectName: "scheduled-empty"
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
                visible: screen.model.loaded
                clip: true
                model: screen.model.rows
                onDragEnded: if (list.contentY < -80) screen.model.reload()
                delegate: ItemDelegate {
                    id: row
                    required property var model
                    width: list.width
                    objectName: row.model.key
                    leftPadding: 16
                    rightPadding: 8
                    topPadding: 10
                    bottomPadding: 10
                    contentItem: RowLayout {
                        spacing: 12
                        Rectangle {
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 60
                            radius: 6
                            color: "#22252A"
                            clip: true
                            Icon {
                                anchors.centerIn: parent
                                visible: cover.status !== Image.Ready
                                name: row.model.icon
                                size: 20
                                color: "#FFFFFF"
                            }
                            Image {
                                id: cover
                                anchors.fill: parent
                                source: row.model.cover
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: row.model.title
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignLeft
                                elide: Text.ElideRight
                                color: Tokens.strong
                            }
                            Text {
                                Layout.fillWidth: true
                                text: row.model.subtitle
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignLeft
                                wrapMode: Text.Wrap
                                color: row.model.stopped ? (Tokens.dark ? "#FF6B7A" : "#C0263A")
                                                         : Tokens.muted
                                font.pixelSize: TextStyles.style("small").size
                            }
                        }
                        ToolButton {
                            objectName: row.model.menuKey
                            icon.name: "more"
                            onClicked: menu.open()
                            Menu {
                                id: menu
                                MenuItem {
                                    objectName: "scheduled-move"
                                    visible: row.model.canMove
                                    height: visible ? implicitHeight : 0
                                    text: screen.model.moveText
                                    onTriggered: screen.model.move(row.model.id)
                                }
                                MenuItem {
                                    objectName: "scheduled-cancel"
                                    text: screen.model.cancelText
                                    onTriggered: screen.model.cancel(row.model.id)
                                }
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

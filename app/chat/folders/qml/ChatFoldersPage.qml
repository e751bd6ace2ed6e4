import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The folder list over its ChatFoldersModel; a row's handle drags it to a new place.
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
            backName: "folders-back"
            backTooltip: screen.model.backTooltip
            title: screen.model.title
            onBack: screen.back()
        }
        Text {
            objectName: "folders-hint"
            Layout.fillWidth: true
            Layout.margins: 16
            text: screen.model.hint
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Tokens.muted
            font.pixelSize: 14
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Text {
                objectName: "folders-empty"
                anchors.centerIn: parent
                visible: screen.model.showEmpty
                text: screen.model.emptyText
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: 15
            }
            ListView {
                id: list
                anchors.fill: parent
                visible: !screen.model.showEmpty
                clip: true
                model: screen.model
                footer: Item { height: 96 }
                delegate: Item {
                    id: row
                    required property int index
                    required property string key
                    required property string folderId
                    required property string name
                    required property int count
                    objectName: key
                    width: list.width
                    height: 56
                    MouseArea { anchors.fill: parent; onClicked: screen.model.open(row.folderId) }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 8
                        spacing: 14
                        Icon { name: "folder"; color: Tokens.muted }
                        Text {
                            Layout.fillWidth: true
                            text: row.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Tokens.strong
                            font.pixelSize: 16
                        }
                        Text {
                            objectName: "folder-count-" + row.folderId
                            text: row.count
                            color: Tokens.muted
                            font.pixelSize: 13
                        }
                        Icon {
                            objectName: "folder-handle-" + row.folderId
                            name: "drag"
                            color: Tokens.muted
                            MouseArea {
                                anchors.fill: parent
                                anchors.margins: -10
                                preventStealing: true
                                onReleased: (mouse) => {
                                    const at = mapToItem(list.contentItem, mouse.x, mouse.y)
                                    const to = list.indexAt(10, at.y)
                                    if (to >= 0)
                                        screen.model.move(row.index, to)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    RoundButton {
        objectName: "folders-new"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        height: 56
        radius: 28
        leftPadding: 20
        rightPadding: 20
        icon.name: "add"
        text: screen.model.newFolderText
        onClicked: screen.model.newFolder()
    }
}

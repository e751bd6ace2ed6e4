import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// One tab of the comment queue over its QueueList.
Item {
    id: view
    required property QtObject list

    Column {
        anchors.centerIn: parent
        spacing: 8
        visible: view.list.showError
        Text {
            objectName: "queue-error"
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.list.errorText
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Tokens.muted
        }
        Button {
            objectName: "queue-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            text: view.list.retryText
            onClicked: view.list.more(true)
        }
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: view.list.showSpinner
        running: view.list.showSpinner
    }
    ListView {
        id: rows
        anchors.fill: parent
        visible: view.list.showList
        clip: true
        model: view.list.rows
        onDragEnded: if (rows.contentY < -80) view.list.more(true)
        header: ColumnLayout {
            width: rows.width
            Text {
                objectName: "queue-role"
                Layout.fillWidth: true
                Layout.margins: 16
                text: view.list.roleText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                color: Tokens.muted
                font.pixelSize: TextStyles.style("small").size
            }
            Text {
                objectName: "queue-empty"
                Layout.fillWidth: true
                Layout.topMargin: 24
                visible: view.list.showEmpty
                horizontalAlignment: Text.AlignHCenter
                text: view.list.emptyText
                textFormat: Text.PlainText
                color: Tokens.muted
            }
        }
        delegate: Rectangle {
            id: row
            required property var model
            objectName: row.model.key
            width: rows.width
            height: column.implicitHeight + 24
            color: Tokens.page
            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 12
                spacing: 4
                Text {
                    Layout.fillWidth: true
                    text: row.model.author
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    font.bold: true
                    color: Tokens.strong
                }
                Text {
                    Layout.fillWidth: true
                    text: row.model.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    color: Tokens.strong
                }
                Text {
                    Layout.fillWidth: true
                    visible: row.model.when.length > 0
                    text: row.model.when
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    color: Tokens.muted
                    font.pixelSize: TextStyles.style("small").size
                }
                RowLayout {
                    spacing: 8
                    Button {
                        objectName: row.model.actionKey
                        text: row.model.actionText
                        onClicked: view.list.act(row.model.id, row.model.actionWord)
                    }
                    Button {
                        objectName: row.model.deleteKey
                        flat: true
                        destructive: true
                        text: row.model.deleteText
                        onClicked: view.list.act(row.model.id, "delete")
                    }
                }
            }
        }
        footer: Item {
            width: rows.width
            height: more.visible ? more.implicitHeight + 24 : 0
            Button {
                id: more
                objectName: "queue-more"
                anchors.centerIn: parent
                flat: true
                visible: view.list.showMore
                enabled: view.list.moreEnabled
                text: view.list.moreText
                onClicked: view.list.more(false)
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The search of open groups over its PublicGroupsModel.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    AppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        backName: "public-groups-back"
        backTooltip: screen.model.backTooltip
        title: screen.model.title
        onBack: screen.back()
    }

    Rectangle {
        id: field
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        height: 48
        radius: 24
        color: Tokens.surface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 8
            Icon { name: "search"; size: 20; color: Tokens.muted }
            TextField {
                objectName: "group-search"
                Layout.fillWidth: true
                placeholderText: screen.model.hint
                background: null
                inputMethodHints: Qt.ImhNoPredictiveText
                EnterKey.type: Qt.EnterKeySearch
                onAccepted: screen.model.search(text)
                Component.onCompleted: forceActiveFocus()
            }
        }
    }

    Text {
        objectName: "no-groups-found"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: screen.model.showNothing
        text: screen.model.nothingText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Tokens.muted
    }

    ListView {
        id: list
        anchors.top: field.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: screen.model
        delegate: ItemDelegate {
            id: row
            required property int index
            required property string key
            required property string name
            required property string subtitle
            objectName: key
            width: list.width
            leftPadding: 16
            rightPadding: 16
            Accessible.name: name
            background: Rectangle { color: row.down ? Tokens.surface : Tokens.page }
            contentItem: RowLayout {
                spacing: 12
                GroupAvatar { size: 44 }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: row.name
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        color: Tokens.strong
                        font.weight: Font.Bold
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.subtitle
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: Tokens.muted
                        font.pixelSize: 13
                    }
                }
            }
            onClicked: screen.model.open(index)
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The calls tab: the note, the filter, the favourites strip, the history rows, the new call
// button, and the sheets and dialog the model opens.
Rectangle {
    id: screen
    required property QtObject model
    objectName: "calls-screen"
    color: Tokens.page

    component Pill: Rectangle {
        id: pill
        property string text
        property bool selected
        signal picked()
        Layout.fillWidth: true
        implicitHeight: 36
        radius: 18
        color: selected ? Tokens.surface : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: selected
        Text {
            anchors.centerIn: parent
            text: pill.text
            textFormat: Text.PlainText
            color: Tokens.strong
            font.pixelSize: 14
            font.weight: pill.selected ? Font.Bold : Font.Normal
        }
        MouseArea { anchors.fill: parent; onClicked: pill.picked() }
    }

    component Heading: Text {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.topMargin: 8
        textFormat: Text.PlainText
        color: Tokens.muted
        font.pixelSize: 13
        font.weight: Font.Bold
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 96
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 10

            Row {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.topMargin: 8
                spacing: 8
                Icon { name: "lock"; size: 16; color: Tokens.muted }
                Text {
                    width: parent.width - 24
                    text: screen.model.texts.note
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Tokens.muted
                    font.pixelSize: 13
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                visible: screen.model.hasRecords
                implicitHeight: 44
                radius: 22
                color: Tokens.fade(Tokens.line, 0.6)
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 4
                    spacing: 4
                    Pill {
                        objectName: "calls-filter-all"
                        text: screen.model.texts.filterAll
                        selected: !screen.model.missedOnly
                        onPicked: screen.model.missedOnly = false
                    }
                    Pill {
                        objectName: "calls-filter-missed"
                        text: screen.model.texts.filterMissed
                        selected: screen.model.missedOnly
                        onPicked: screen.model.missedOnly = true
                    }
                }
            }
            Heading {
                visible: screen.model.showFavorites
                text: screen.model.texts.favorites
            }
            ListView {
                objectName: "call-favorites"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.preferredHeight: 96
                visible: screen.model.showFavorites
                orientation: ListView.Horizontal
                model: screen.model.favorites
                delegate: FavoriteTile {
                    required property var modelData
                    favorite: modelData
                    onTapped: id => screen.model.tapFavorite(id)
                    onHeld: id => screen.model.favoriteMenu(id)
                }
            }
            Heading {
                visible: screen.model.hasRecords && screen.model.showFavorites
                text: screen.model.texts.recent
            }
            Rectangle {
                objectName: "call-rows"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                visible: screen.model.rows.length > 0
                implicitHeight: rowsColumn.implicitHeight
                radius: 16
                color: Tokens.surface
                Column {
                    id: rowsColumn
                    width: parent.width
                    Repeater {
                        model: screen.model.rows
                        delegate: Column {
                            required property var modelData
                            required property int index
                            width: rowsColumn.width
                            Rectangle {
                                visible: index > 0
                                x: 76
                                width: parent.width - 76
                                height: 1
                                color: Tokens.line
                            }
                            CallRow {
                                width: parent.width
                                row: modelData
                                onTapped: key => screen.model.openRow(key)
                                onHeld: key => screen.model.rowMenu(key)
                                onCallBack: key => screen.model.callBack(key)
                            }
                        }
                    }
                }
            }
            Text {
                objectName: "calls-empty"
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                Layout.topMargin: 24
                visible: screen.model.emptyText.length > 0
                text: screen.model.emptyText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: 15
            }
            Text {
                objectName: "calls-clear"
                Layout.alignment: Qt.AlignHCenter
                visible: screen.model.hasRecords
                text: screen.model.texts.clearHistory
                textFormat: Text.PlainText
                color: Tokens.ink
                font.pixelSize: 15
                font.weight: Font.Bold
                padding: 12
                Accessible.role: Accessible.Button
                Accessible.name: text
                MouseArea { anchors.fill: parent; onClicked: screen.model.confirmClear() }
            }
        }
    }

    Rectangle {
        objectName: "calls-new-call"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        width: 56
        height: 56
        radius: 18
        color: Tokens.accentFill
        Accessible.role: Accessible.Button
        Accessible.name: screen.model.texts.newCall
        Icon { anchors.centerIn: parent; name: "add-call"; size: 26; color: Tokens.onAccentFill }
        MouseArea { anchors.fill: parent; onClicked: screen.model.newCall() }
    }

    Loader {
        anchors.fill: parent
        active: screen.model.sheet === "row" || screen.model.sheet === "favorite"
        sourceComponent: CallMoreSheet {
            items: screen.model.sheetItems
            onChosen: key => screen.model.choose(key)
        }
    }
    Loader {
        anchors.fill: parent
        active: screen.model.sheet === "newCall"
        sourceComponent: NewCallSheet {
            model: screen.model
            onCall: (id, video) => screen.model.callFromSheet(id, video)
            onClosed: screen.model.choose("")
        }
    }
    Loader {
        anchors.fill: parent
        active: screen.model.sheet === "clear"
        sourceComponent: ClearHistoryDialog {
            texts: screen.model.texts
            onChosen: key => screen.model.choose(key)
        }
    }
}

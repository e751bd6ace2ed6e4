import QtQuick
import QtQuick.Controls
import Varnok

// The creator's own reels of one mode, each with its cover, its review lines, its appeal and its
// menu; the studio and the library's private box show them. What shows is the list's; taps go to
// `actions`.
Column {
    id: rows
    required property QtObject list
    // Has reelAction(id, value) and appealNow(id).
    required property QtObject actions
    property string menuText
    spacing: 12

    BusyIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: rows.list.state === "loading"
        running: visible
    }
    Text {
        width: parent.width
        visible: rows.list.state === "failed" || rows.list.empty
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: rows.list.state === "failed" ? rows.list.loadFailedText : rows.list.emptyText
        color: Tokens.muted
    }

    Repeater {
        model: rows.list
        delegate: ItemDelegate {
            id: row
            required property string reelId
            required property string key
            required property string cover
            required property bool pinned
            required property string title
            required property bool onlyMe
            required property string onlyMeText
            required property bool reachShown
            required property string reachLabel
            required property string choices
            required property string status
            required property bool statusError
            required property bool appealable
            required property string appealKey
            required property string menuKey
            required property var menu
            objectName: row.key
            width: parent.width
            // Plain rows: the list is rebuilt under the column's positioner.
            contentItem: Row {
                spacing: 12
                Rectangle {
                    width: 48
                    height: 60
                    radius: 8
                    clip: true
                    color: Tokens.mediaBackdrop
                    Image {
                        anchors.fill: parent
                        visible: row.cover !== "" && status === Image.Ready
                        fillMode: Image.PreserveAspectCrop
                        source: row.cover
                    }
                }
                Column {
                    width: row.availableWidth - 48 - reelMenuButton.width - 24
                    spacing: 2
                    Row {
                        width: parent.width
                        spacing: 4
                        Icon { visible: row.pinned; name: "pin"; size: 16; color: Tokens.muted }
                        // Explicit: a Latin caption keeps to the start side under a
                        // right-to-left layout too.
                        Text {
                            width: parent.width - (row.pinned ? 20 : 0)
                            horizontalAlignment: Text.AlignLeft
                            text: row.title
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: Tokens.strong
                        }
                    }
                    Row {
                        width: parent.width
                        visible: row.onlyMe
                        spacing: 4
                        Icon { name: "lock"; size: 14; color: Tokens.muted }
                        Text { text: row.onlyMeText; color: Tokens.muted; font.pixelSize: 12 }
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        visible: row.reachShown
                        text: row.reachLabel
                        color: Tokens.muted
                        font.pixelSize: 12
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        visible: row.choices !== ""
                        text: row.choices
                        color: Tokens.muted
                        font.pixelSize: 12
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: row.status
                        color: row.statusError ? Tokens.danger : Tokens.muted
                        font.pixelSize: 12
                    }
                    Button {
                        objectName: row.appealKey
                        visible: row.appealable
                        flat: true
                        text: rows.list.appealText
                        onClicked: rows.actions.appealNow(row.reelId)
                    }
                }
                ToolButton {
                    id: reelMenuButton
                    objectName: row.menuKey
                    Accessible.name: rows.menuText
                    onClicked: reelMenu.open()
                    contentItem: Icon { name: "more"; size: 22; color: Tokens.muted }
                    Menu {
                        id: reelMenu
                        y: reelMenuButton.height
                        Repeater {
                            model: row.menu
                            delegate: MenuItem {
                                required property var modelData
                                objectName: modelData.key
                                text: modelData.label
                                onTriggered: rows.actions.reelAction(row.reelId, modelData.value)
                            }
                        }
                    }
                }
            }
        }
    }
}

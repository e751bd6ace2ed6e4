import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.Chat

// The panel under the composer: Emoji, GIF and Stickers.
Rectangle {
    id: root
    required property var panel
    objectName: "expression-panel"
    implicitHeight: panel ? panel.height : 300
    color: Tokens.page

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        TabBar {
            id: tabs
            Layout.fillWidth: true
            currentIndex: root.panel ? root.panel.tab : 0
            onCurrentIndexChanged: if (root.panel) root.panel.tab = currentIndex
            background: Rectangle { color: Tokens.surface }
            Repeater {
                model: root.panel ? root.panel.tabTexts : []
                TabButton {
                    required property int index
                    required property string modelData
                    objectName: root.panel.tabKeys[index]
                    text: modelData
                    Accessible.name: modelData
                    background: Rectangle {
                        color: Tokens.surface
                        Rectangle {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            height: 2
                            color: parent.parent.checked ? Tokens.strong : "transparent"
                        }
                    }
                    contentItem: Row {
                        spacing: 6
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: root.panel.tabIcons[index]
                            size: 20
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData
                            textFormat: Text.PlainText
                            color: Tokens.strong
                        }
                    }
                }
            }
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            EmojiGrid { panel: root.panel }

            Flickable {
                clip: true
                contentHeight: gifColumn.implicitHeight + 16
                boundsBehavior: Flickable.DragOverBounds
                ColumnLayout {
                    id: gifColumn
                    width: parent.width
                    spacing: 8
                    Button {
                        objectName: "gif-from-phone"
                        Layout.fillWidth: true
                        Layout.margins: 8
                        flat: false
                        icon.name: ""
                        contentItem: Row {
                            spacing: 8
                            Icon { name: "photos"; size: 20 }
                            Text {
                                text: root.panel.gifImportText
                                textFormat: Text.PlainText
                                color: Tokens.strong
                            }
                        }
                        Accessible.name: root.panel.gifImportText
                        onClicked: root.panel.importGif()
                    }
                    Text {
                        objectName: "gif-search-note"
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        text: root.panel.gifSearchNote
                        textFormat: Text.PlainText
                        color: Tokens.muted
                        font.pixelSize: 12
                    }
                    Text {
                        visible: root.panel.gifRecentVisible
                        Layout.leftMargin: 12
                        text: root.panel.recentlySentHeader
                        textFormat: Text.PlainText
                        color: Tokens.muted
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    ItemGrid {
                        Layout.fillWidth: true
                        panel: root.panel
                        items: root.panel.gifItems
                        label: root.panel.gifCellLabel
                        onTapped: (id) => root.panel.tapGif(id)
                    }
                }
            }

            Flickable {
                clip: true
                contentHeight: stickerColumn.implicitHeight + 16
                boundsBehavior: Flickable.DragOverBounds
                ColumnLayout {
                    id: stickerColumn
                    width: parent.width
                    spacing: 8
                    Rectangle {
                        objectName: "sticker-create"
                        Layout.margins: 8
                        Layout.alignment: Qt.AlignLeft
                        width: 96
                        height: 96
                        radius: 16
                        color: "transparent"
                        border.color: Tokens.line
                        Accessible.role: Accessible.Button
                        Accessible.name: root.panel.stickerCreateText
                        Column {
                            anchors.centerIn: parent
                            spacing: 4
                            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "add-photo"; size: 28 }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                horizontalAlignment: Text.AlignHCenter
                                text: root.panel.stickerCreateText
                                textFormat: Text.PlainText
                                color: Tokens.strong
                                font.pixelSize: 13
                            }
                        }
                        TapHandler { onTapped: root.panel.createSticker() }
                    }
                    Text {
                        visible: root.panel.favouritesVisible
                        Layout.leftMargin: 12
                        text: root.panel.favouritesHeader
                        textFormat: Text.PlainText
                        color: Tokens.muted
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    ItemGrid {
                        Layout.fillWidth: true
                        panel: root.panel
                        items: root.panel.favouriteItems
                        label: root.panel.stickerCellLabel
                        holds: true
                        onTapped: (id) => root.panel.tapSticker(id)
                        onHeld: (id) => root.panel.longPressFavourite(id)
                    }
                    Text {
                        visible: root.panel.recentStickersVisible
                        Layout.leftMargin: 12
                        text: root.panel.recentlySentHeader
                        textFormat: Text.PlainText
                        color: Tokens.muted
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    ItemGrid {
                        Layout.fillWidth: true
                        panel: root.panel
                        items: root.panel.recentStickerItems
                        label: root.panel.stickerCellLabel
                        onTapped: (id) => root.panel.tapSticker(id)
                    }
                    Text {
                        objectName: "sticker-empty-hint"
                        visible: root.panel.emptyHintVisible
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        wrapMode: Text.Wrap
                        text: root.panel.emptyHint
                        textFormat: Text.PlainText
                        color: Tokens.muted
                        font.pixelSize: 12
                    }
                }
            }
        }
    }

    OneRowSheet {
        sheetKey: "sticker-remove-sheet"
        rowKey: "sticker-remove"
        icon: "star-outline"
        text: root.panel ? root.panel.removeText : ""
        shown: root.panel ? root.panel.removeSheetOpen : false
        onAccepted: root.panel.confirmRemove()
        onDismissed: root.panel.dismissRemove()
    }

    Loader {
        active: root.panel !== null && root.panel.editor !== null
        sourceComponent: StickerEditor { editor: root.panel.editor }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// Everything shared in a chat over its SharedMediaModel: media, documents, links and voice.
Rectangle {
    id: screen
    required property QtObject model
    property alias currentTab: tabs.currentIndex
    signal back()
    color: Tokens.page

    AppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        backName: "shared-back"
        backTooltip: screen.model.backTooltip
        title: screen.model.title
        onBack: screen.back()
    }
    TabBar {
        id: tabs
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        Repeater {
            model: screen.model.tabs
            TabButton {
                required property var modelData
                objectName: modelData.key
                text: modelData.text
            }
        }
    }

    component EmptyText: Text {
        property int tab
        anchors.centerIn: parent
        width: parent.width - 48
        text: screen.model.tabs[tab].empty
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Tokens.muted
    }

    StackLayout {
        anchors.top: tabs.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: tabs.currentIndex

        Item {
            EmptyText { tab: 0; visible: screen.model.media.length === 0 }
            GridView {
                id: grid
                objectName: "shared-media-grid"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                readonly property int columns: Math.max(1, Math.ceil(width / 134))
                cellWidth: width / columns
                cellHeight: cellWidth
                model: screen.model.media
                delegate: SharedThumb {
                    required property var modelData
                    objectName: modelData.key
                    width: grid.cellWidth - 4
                    height: grid.cellHeight - 4
                    thumb: screen.model.thumb(modelData.id)
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.onPressAction: screen.model.openMedia(modelData.id)
                    TapHandler { onTapped: screen.model.openMedia(modelData.id) }
                }
            }
        }
        Item {
            EmptyText { tab: 1; visible: screen.model.documents.length === 0 }
            ListView {
                anchors.fill: parent
                clip: true
                model: screen.model.documents
                delegate: ItemDelegate {
                    id: doc
                    required property var modelData
                    objectName: modelData.key
                    width: ListView.view.width
                    contentItem: RowLayout {
                        spacing: 12
                        Icon { name: "file"; size: 24; color: Tokens.ink }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: doc.modelData.text
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignLeft
                                elide: Text.ElideRight
                                color: Tokens.strong
                            }
                            Text {
                                Layout.fillWidth: true
                                text: doc.modelData.detail
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignLeft
                                color: Tokens.muted
                                font.pixelSize: 13
                            }
                        }
                        ToolButton {
                            objectName: doc.modelData.saveKey
                            icon.name: "download"
                            ToolTip.text: doc.modelData.label
                            Accessible.name: doc.modelData.label
                            onClicked: screen.model.save(doc.modelData.id)
                        }
                    }
                    onClicked: screen.model.save(modelData.id)
                }
            }
        }
        Item {
            EmptyText { tab: 2; visible: screen.model.links.length === 0 }
            ListView {
                anchors.fill: parent
                clip: true
                model: screen.model.links
                delegate: ItemDelegate {
                    id: linkRow
                    required property var modelData
                    objectName: modelData.key
                    width: ListView.view.width
                    contentItem: RowLayout {
                        spacing: 12
                        Icon { name: "link"; size: 24; color: Tokens.ink }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: linkRow.modelData.text
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignLeft
                                wrapMode: Text.WrapAnywhere
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: Tokens.strong
                            }
                            Text {
                                text: linkRow.modelData.time
                                textFormat: Text.PlainText
                                color: Tokens.muted
                                font.pixelSize: 13
                            }
                        }
                    }
                    onClicked: screen.model.open(modelData.index)
                    onPressAndHold: screen.model.copyLink(modelData.index)
                }
            }
        }
        Item {
            EmptyText { tab: 3; visible: screen.model.voice.length === 0 }
            ListView {
                anchors.fill: parent
                clip: true
                model: screen.model.voice
                delegate: RowLayout {
                    id: voiceRow
                    required property var modelData
                    objectName: modelData.key
                    width: ListView.view.width
                    height: 56
                    spacing: 8
                    VoiceMessageView {
                        Layout.leftMargin: 16
                        Layout.fillWidth: true
                        model: screen.model.voicePlayer(voiceRow.modelData.id)
                        messageId: voiceRow.modelData.id
                    }
                    Text {
                        Layout.rightMargin: 16
                        text: voiceRow.modelData.time
                        textFormat: Text.PlainText
                        color: Tokens.muted
                        font.pixelSize: 13
                    }
                }
            }
        }
    }
}

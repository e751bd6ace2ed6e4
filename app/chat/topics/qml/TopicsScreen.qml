import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// A group's topics over its TopicsScreenModel.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            color: Tokens.surface
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 8
                ToolButton {
                    objectName: "topics-back"
                    icon.name: "back"
                    ToolTip.text: screen.model.backTooltip
                    Accessible.name: screen.model.backTooltip
                    onClicked: screen.back()
                }
                Item {
                    objectName: "topics-header"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: screen.model.exists
                    RowLayout {
                        anchors.fill: parent
                        spacing: 10
                        GroupAvatar { size: 40 }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "topics-title"
                                Layout.fillWidth: true
                                text: screen.model.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Tokens.strong
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                            }
                            Text {
                                objectName: "topics-members"
                                Layout.fillWidth: true
                                text: screen.model.members
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Tokens.muted
                                font.pixelSize: 13
                            }
                        }
                    }
                    MouseArea { anchors.fill: parent; onClicked: screen.model.openHeader() }
                }
            }
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            visible: screen.model.exists
            clip: true
            model: screen.model
            delegate: Rectangle {
                id: row
                required property int index
                required property string key
                required property string topicId
                required property string title
                required property string time
                required property string preview
                required property string badge
                required property string badgeLabel
                required property string icon
                required property bool iconPlaceholder
                objectName: key
                width: list.width
                height: Math.max(72, content.implicitHeight + 20)
                color: Tokens.surface
                radius: index === 0 || index === list.count - 1 ? 12 : 0

                RowLayout {
                    id: content
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    spacing: 12
                    TopicIcon {
                        size: 44
                        text: row.icon
                        placeholder: row.iconPlaceholder
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                Layout.fillWidth: true
                                text: row.title
                                horizontalAlignment: Text.AlignLeft
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Tokens.strong
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                            }
                            Text {
                                objectName: "topic-time-" + row.topicId
                                visible: row.time.length > 0
                                text: row.time
                                textFormat: Text.PlainText
                                color: Tokens.muted
                                font.pixelSize: 12
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                objectName: "topic-preview-" + row.topicId
                                Layout.fillWidth: true
                                text: row.preview
                                horizontalAlignment: Text.AlignLeft
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Tokens.muted
                                font.pixelSize: 14
                            }
                            UnreadBadge {
                                objectName: "topic-badge-" + row.topicId
                                visible: row.badge.length > 0
                                text: row.badge
                                label: row.badgeLabel
                            }
                        }
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 70
                    height: 1
                    visible: row.index < list.count - 1
                    color: Tokens.line
                }
                MouseArea { anchors.fill: parent; onClicked: screen.model.open(row.topicId) }
            }
        }
        Item { Layout.fillHeight: true; visible: !screen.model.exists }
    }
}

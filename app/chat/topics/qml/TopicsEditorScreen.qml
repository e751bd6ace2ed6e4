import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The topics editor over its TopicsEditorModel.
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
            backName: "topics-editor-back"
            backTooltip: screen.model.backTooltip
            title: screen.model.title
            onBack: screen.back()
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            implicitHeight: switchRow.implicitHeight + 24
            radius: 12
            color: Tokens.surface
            RowLayout {
                id: switchRow
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 8
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: screen.model.useTopicsTitle
                        textFormat: Text.PlainText
                        color: Tokens.strong
                        font.pixelSize: 16
                        wrapMode: Text.WordWrap
                    }
                    Text {
                        Layout.fillWidth: true
                        text: screen.model.useTopicsHint
                        textFormat: Text.PlainText
                        color: Tokens.muted
                        font.pixelSize: 13
                        wrapMode: Text.WordWrap
                    }
                }
                Switch {
                    objectName: "use-topics"
                    enabled: screen.model.switchEnabled
                    checked: screen.model.useTopics
                    Accessible.name: screen.model.useTopicsTitle
                    onToggled: {
                        screen.model.setUseTopics(checked)
                        // The model says what the switch shows, once its save has ended.
                        checked = Qt.binding(() => screen.model.useTopics)
                    }
                }
            }
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            visible: screen.model.showList
            clip: true
            model: screen.model
            footer: Item { height: 96 }
            delegate: Rectangle {
                id: row
                required property int index
                required property string key
                required property string topicId
                required property string title
                required property string subtitle
                required property bool deletable
                required property string icon
                required property bool iconPlaceholder
                objectName: key
                width: list.width
                height: 64
                color: Tokens.surface
                radius: index === 0 || index === list.count - 1 ? 12 : 0

                MouseArea {
                    anchors.fill: parent
                    enabled: !screen.model.busy
                    onClicked: screen.model.edit(row.topicId)
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 8
                    spacing: 12
                    TopicIcon { size: 38; text: row.icon; placeholder: row.iconPlaceholder }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: row.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Tokens.strong
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: row.subtitle.length > 0
                            text: row.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Tokens.muted
                            font.pixelSize: 13
                        }
                    }
                    ToolButton {
                        objectName: "delete-topic-" + row.topicId
                        visible: row.deletable
                        enabled: !screen.model.busy
                        icon.name: "delete"
                        ToolTip.text: screen.model.deleteTooltip
                        Accessible.name: screen.model.deleteTooltip
                        onClicked: screen.model.remove(row.topicId)
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 64
                    height: 1
                    visible: row.index < list.count - 1
                    color: Tokens.line
                }
            }
        }
        Item { Layout.fillHeight: true; visible: !screen.model.showList }
    }

    RoundButton {
        objectName: "add-topic"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        visible: screen.model.showAdd
        enabled: screen.model.addEnabled
        height: 56
        radius: 28
        leftPadding: 20
        rightPadding: 20
        icon.name: "add"
        text: screen.model.addText
        onClicked: screen.model.add()
    }

    Loader {
        active: screen.model.dialog !== null
        sourceComponent: TopicDialog { model: screen.model.dialog }
    }
}

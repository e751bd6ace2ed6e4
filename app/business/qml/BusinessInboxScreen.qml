import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The customer inbox over its BusinessInboxModel: four tabs of cases, each row opens its chat.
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
            backName: "inbox-back"
            backTooltip: screen.model.backTooltip
            title: screen.model.title
            onBack: screen.back()
            ToolButton {
                objectName: "business-seats"
                ToolTip.text: screen.model.seatsTip
                Accessible.name: screen.model.seatsTip
                contentItem: Icon { name: "people"; size: 20; color: Tokens.strong }
                onClicked: screen.model.openSeats()
            }
            ToolButton {
                objectName: "business-settings"
                ToolTip.text: screen.model.settingsTip
                Accessible.name: screen.model.settingsTip
                contentItem: Icon { name: "sliders"; size: 20; color: Tokens.strong }
                onClicked: screen.model.openSettings()
            }
        }
        TabBar {
            id: tabs
            Layout.fillWidth: true
            currentIndex: screen.model.tab
            onCurrentIndexChanged: screen.model.tab = currentIndex
            Repeater {
                model: screen.model.tabs
                TabButton {
                    required property string modelData
                    required property int index
                    objectName: "inbox-tab-" + index
                    text: modelData
                }
            }
        }
        Text {
            objectName: "inbox-banner"
            Layout.fillWidth: true
            Layout.margins: 16
            visible: text !== ""
            text: screen.model.banner
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Tokens.muted
            font.pixelSize: 13
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Text {
                objectName: "inbox-empty"
                anchors.centerIn: parent
                visible: text !== ""
                text: screen.model.empty
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: 15
            }
            ListView {
                id: list
                anchors.fill: parent
                clip: true
                model: screen.model.cases
                delegate: ItemDelegate {
                    id: row
                    required property string key
                    required property string title
                    required property string subtitle
                    required property string status
                    required property string conversationId
                    objectName: key
                    width: list.width
                    leftPadding: 16
                    rightPadding: 16
                    background: Rectangle {
                        color: row.down ? Tokens.surface : Tokens.page
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 1
                            color: Tokens.line
                        }
                    }
                    onClicked: screen.model.open(conversationId)
                    contentItem: RowLayout {
                        spacing: 12
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: row.title
                                textFormat: Text.PlainText
                                font.bold: true
                                color: Tokens.ink
                                elide: Text.ElideRight
                            }
                            Text {
                                Layout.fillWidth: true
                                text: row.subtitle
                                textFormat: Text.PlainText
                                color: Tokens.muted
                                font.pixelSize: 13
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                        Rectangle {
                            radius: 10
                            color: Tokens.surface
                            implicitWidth: badge.implicitWidth + 16
                            implicitHeight: badge.implicitHeight + 6
                            Text {
                                id: badge
                                anchors.centerIn: parent
                                text: row.status
                                textFormat: Text.PlainText
                                color: Tokens.strong
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// One reel's figures over the period, with its views day by day.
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
            backName: "reel-analytics-back"
            backTooltip: screen.model.backTooltip
            title: screen.model.title
            onBack: screen.back()
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            CreatorWaiting {
                anchors.fill: parent
                page: screen.model
            }
            ListView {
                id: list
                anchors.fill: parent
                visible: screen.model.loaded
                clip: true
                model: screen.model.days
                header: ColumnLayout {
                    width: list.width
                    spacing: 12
                    Item { Layout.preferredHeight: 4 }
                    MetricsSummary {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        cards: screen.model.cards
                    }
                    DropOffCard {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        cards: screen.model.cards
                    }
                    SourcesCard {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        cards: screen.model.cards
                    }
                    AnalyticsNotes {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        cards: screen.model.cards
                    }
                    Text {
                        Layout.leftMargin: 16
                        Layout.topMargin: 8
                        visible: screen.model.showDays
                        text: screen.model.byDayText
                        textFormat: Text.PlainText
                        color: Tokens.strong
                        font.pixelSize: TextStyles.style("label").size
                        font.weight: Font.DemiBold
                    }
                }
                delegate: ItemDelegate {
                    id: dayRow
                    required property string key
                    required property string day
                    required property string views
                    width: list.width
                    objectName: key
                    leftPadding: 16
                    rightPadding: 16
                    contentItem: RowLayout {
                        Text {
                            Layout.fillWidth: true
                            text: dayRow.day
                            textFormat: Text.PlainText
                            color: Tokens.strong
                        }
                        Text {
                            text: dayRow.views
                            textFormat: Text.PlainText
                            color: Tokens.muted
                            font.pixelSize: TextStyles.style("small").size
                        }
                    }
                }
            }
        }
    }
}

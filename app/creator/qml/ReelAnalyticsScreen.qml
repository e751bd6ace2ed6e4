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
            Flickable {
                id: list
                anchors.fill: parent
                visible: screen.model.loaded
                clip: true
                contentHeight: column.implicitHeight + 24
                ColumnLayout {
                    id: column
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
                        horizontalAlignment: Text.AlignLeft
                        color: Tokens.strong
                        font.pixelSize: TextStyles.style("label").size
                        font.weight: Font.DemiBold
                    }
                    Repeater {
                        model: screen.model.days
                        RowLayout {
                            id: dayRow
                            required property var model
                            objectName: dayRow.model.key
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            Text {
                                Layout.fillWidth: true
                                text: dayRow.model.day
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignLeft
                                color: Tokens.strong
                            }
                            Text {
                                text: dayRow.model.views
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignLeft
                                color: Tokens.muted
                                font.pixelSize: TextStyles.style("small").size
                            }
                        }
                    }
                }
            }
        }
    }
}

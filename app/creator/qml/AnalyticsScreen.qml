import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The profile's figures over a chosen period, its reels, and the period's export.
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
            backName: "analytics-back"
            backTooltip: screen.model.backTooltip
            title: screen.model.title
            onBack: screen.back()
            ToolButton {
                objectName: "analytics-export"
                icon.name: "download"
                enabled: !screen.model.exporting
                ToolTip.text: screen.model.exportTooltip
                ToolTip.visible: hovered
                Accessible.name: screen.model.exportTooltip
                onClicked: screen.model.exportCsv()
            }
        }
        Flickable {
            objectName: "analytics-range"
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            contentWidth: ranges.implicitWidth + 32
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            Row {
                id: ranges
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Repeater {
                    model: screen.model.ranges
                    Button {
                        required property var modelData
                        objectName: modelData.key
                        text: modelData.label
                        highlighted: modelData.chosen
                        onClicked: screen.model.choose(modelData.days)
                    }
                }
            }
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
                objectName: "analytics-list"
                anchors.fill: parent
                visible: screen.model.loaded
                clip: true
                contentHeight: column.implicitHeight + 24
                // Pulling down past the top reloads.
                onDragEnded: if (list.contentY < -80) screen.model.reload()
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
                        text: screen.model.reelsTitle
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        color: Tokens.strong
                        font.pixelSize: TextStyles.style("label").size
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "analytics-empty"
                        Layout.fillWidth: true
                        Layout.bottomMargin: 24
                        visible: screen.model.showEmpty
                        horizontalAlignment: Text.AlignHCenter
                        text: screen.model.emptyText
                        textFormat: Text.PlainText
                        color: Tokens.muted
                    }
                    Repeater {
                        model: screen.model.reels
                        ToolRow {
                            required property var model
                            Layout.fillWidth: true
                            objectName: model.key
                            iconName: model.icon
                            title: model.title
                            hint: model.subtitle
                            onClicked: screen.model.openReel(model.id)
                        }
                    }
                }
            }
        }
    }
}

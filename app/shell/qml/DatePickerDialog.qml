import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The app's date picker over its DatePickRequest: a month at a time, only first..last choosable.
Item {
    id: host
    required property QtObject request

    Dialog {
        id: dialog
        objectName: "date-picker"
        anchors.centerIn: parent
        width: 360
        modal: true
        visible: host.request.asking
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onRejected: host.request.cancel()

        contentItem: ColumnLayout {
            spacing: 8
            Label {
                objectName: "date-picker-selected"
                Layout.fillWidth: true
                text: host.request.selectedText
                textFormat: Text.PlainText
                color: Tokens.strong
                font.pixelSize: TextStyles.style("label").size * 1.25
                font.weight: Font.DemiBold
            }
            RowLayout {
                Layout.fillWidth: true
                ToolButton {
                    objectName: "date-picker-previous"
                    icon.name: "back"
                    enabled: host.request.canPrevious
                    onClicked: host.request.previousMonth()
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: host.request.monthTitle
                    textFormat: Text.PlainText
                    color: Tokens.strong
                }
                ToolButton {
                    objectName: "date-picker-next"
                    icon.name: "chevron-end"
                    enabled: host.request.canNext
                    onClicked: host.request.nextMonth()
                }
            }
            DayOfWeekRow {
                Layout.fillWidth: true
                locale: grid.locale
                delegate: Label {
                    required property string shortName
                    text: shortName
                    horizontalAlignment: Text.AlignHCenter
                    color: Tokens.muted
                    font.pixelSize: TextStyles.style("small").size
                }
            }
            MonthGrid {
                id: grid
                Layout.fillWidth: true
                month: host.request.month
                year: host.request.year
                locale: Qt.locale()
                delegate: Rectangle {
                    id: day
                    required property var model
                    readonly property bool choosable: {
                        host.request.first
                        return host.request.selectableDay(day.model.year, day.model.month, day.model.day)
                    }
                    readonly property bool chosen: {
                        host.request.selected
                        return host.request.isSelected(day.model.year, day.model.month, day.model.day)
                    }
                    implicitWidth: 40
                    implicitHeight: 36
                    radius: 18
                    color: day.chosen ? Tokens.accentFill : "transparent"
                    opacity: day.model.month === grid.month ? 1 : 0
                    Text {
                        anchors.centerIn: parent
                        text: day.model.day
                        color: day.chosen ? Tokens.onAccentFill
                                          : day.choosable ? Tokens.strong : Tokens.muted
                        opacity: day.choosable ? 1 : 0.5
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: day.choosable && day.model.month === grid.month
                        onClicked: host.request.chooseDay(day.model.year, day.model.month, day.model.day)
                    }
                }
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "date-picker-cancel"
                flat: true
                text: host.request.cancelText
                onClicked: host.request.cancel()
            }
            Button {
                objectName: "date-picker-ok"
                highlighted: true
                text: host.request.okText
                onClicked: host.request.accept()
            }
        }
    }
}

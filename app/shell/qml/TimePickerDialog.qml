import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The app's time picker over its TimePickRequest: hour and minute wheels, and the day half where
// the locale writes one.
Item {
    id: host
    required property QtObject request

    Dialog {
        id: dialog
        objectName: "time-picker"
        anchors.centerIn: parent
        width: 320
        modal: true
        visible: host.request.asking
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onRejected: host.request.cancel()
        onAboutToShow: {
            const h = host.request.hour
            hours.currentIndex = host.request.twelveHour ? h % 12 : h
            minutes.currentIndex = host.request.minute
            half.currentIndex = h >= 12 ? 1 : 0
        }

        contentItem: RowLayout {
            spacing: 8
            Tumbler {
                id: hours
                objectName: "time-picker-hours"
                Layout.fillWidth: true
                model: host.request.hours
            }
            Label {
                text: ":"
                color: Tokens.strong
            }
            Tumbler {
                id: minutes
                objectName: "time-picker-minutes"
                Layout.fillWidth: true
                model: 60
                delegate: Label {
                    required property int index
                    text: index < 10 ? "0" + index : "" + index
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: Tokens.strong
                    opacity: 1.0 - Math.abs(Tumbler.displacement) / (minutes.visibleItemCount / 2)
                }
            }
            Tumbler {
                id: half
                objectName: "time-picker-half"
                Layout.fillWidth: true
                visible: host.request.twelveHour
                model: host.request.dayHalves
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "time-picker-cancel"
                flat: true
                text: host.request.cancelText
                onClicked: host.request.cancel()
            }
            Button {
                objectName: "time-picker-ok"
                highlighted: true
                text: host.request.okText
                onClicked: host.request.accept(hours.currentIndex, minutes.currentIndex,
                                               half.currentIndex === 1)
            }
        }
    }
}

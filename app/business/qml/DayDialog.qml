import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// One day of the opening hours: closed, or set its hours through the time pickers.
Dialog {
    id: dialog
    property int weekday: 1
    property string closedText
    property string setHoursText
    signal closedChosen(int weekday)
    signal setHoursChosen(int weekday)

    function ask(day) {
        dialog.weekday = day
        dialog.open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 280
    modal: true
    padding: 8
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    contentItem: ColumnLayout {
        objectName: "day-dialog"
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 0
        ItemDelegate {
            objectName: "day-closed"
            Layout.fillWidth: true
            text: dialog.closedText
            onClicked: {
                dialog.close()
                dialog.closedChosen(dialog.weekday)
            }
        }
        ItemDelegate {
            objectName: "day-set-hours"
            Layout.fillWidth: true
            text: dialog.setHoursText
            onClicked: {
                dialog.close()
                dialog.setHoursChosen(dialog.weekday)
            }
        }
    }
}

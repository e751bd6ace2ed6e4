import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// A new announcement: its title with a counter, and the start's date and time rows.
Rectangle {
    id: dialog
    required property QtObject model
    objectName: "announce-dialog"
    implicitHeight: column.implicitHeight + 48
    color: Tokens.surface
    radius: 16

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: dialog.width - 48
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: dialog.model.heading
            textFormat: Text.PlainText
            color: Tokens.strong
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        TextField {
            objectName: "announce-title"
            Layout.fillWidth: true
            placeholderText: dialog.model.titleLabel
            maximumLength: 100
            focus: true
            text: dialog.model.liveTitle
            onTextEdited: dialog.model.liveTitle = text
            Component.onCompleted: forceActiveFocus()
        }
        Text {
            Layout.alignment: Qt.AlignRight
            text: dialog.model.counter
            color: Tokens.muted
            font.pixelSize: 12
        }
        Repeater {
            model: [{key: "announce-date", icon: "bell", text: dialog.model.dateText},
                    {key: "announce-time", icon: "clock", text: dialog.model.timeText}]
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                objectName: modelData.key
                Layout.fillWidth: true
                onClicked: index === 0 ? dialog.model.pickDate() : dialog.model.pickTime()
                contentItem: Row {
                    spacing: 12
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.icon
                        size: 20
                        color: Tokens.strong
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.text
                        textFormat: Text.PlainText
                        color: Tokens.strong
                        font.pixelSize: 15
                    }
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "announce-cancel"
                flat: true
                text: dialog.model.cancelText
                onClicked: dialog.model.answer(false)
            }
            Button {
                objectName: "announce-live"
                enabled: dialog.model.canAnnounce
                text: dialog.model.announceText
                onClicked: dialog.model.answer(true)
            }
        }
    }
}

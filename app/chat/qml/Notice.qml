import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// One centred notice line of the conversation; a running group call's line offers joining.
Item {
    id: notice
    property string text
    property string icon
    property string action
    signal acted()
    implicitHeight: column.implicitHeight + 8

    Column {
        id: column
        anchors.centerIn: parent
        width: notice.width
        spacing: 4

        Rectangle {
            id: pill
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(notice.width - 32, line.implicitWidth + 40)
            height: line.implicitHeight + 12
            radius: 10
            color: Tokens.surface
            RowLayout {
                id: line
                anchors.centerIn: parent
                width: parent.width - 16
                spacing: 6
                Icon {
                    Layout.alignment: Qt.AlignTop
                    name: notice.icon === "timer" ? "timer" : notice.icon === "call" ? "call"
                        : notice.icon === "video" ? "video" : "device"
                    size: 14
                    color: Tokens.muted
                }
                Text {
                    Layout.fillWidth: true
                    text: notice.text
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Tokens.muted
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
            }
        }
        Button {
            objectName: "group-call-line-join"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: notice.action.length > 0
            highlighted: true
            text: notice.action
            onClicked: notice.acted()
        }
    }
}

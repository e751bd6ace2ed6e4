import QtQuick
import Varnok

// The app's one snack bar: a new text replaces the one shown.
Item {
    id: host
    property string text: ""
    property int serial: 0
    onSerialChanged: if (host.text !== "") shown.restart()

    Rectangle {
        objectName: "snack-bar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: AppTheme.spec.navHeight + 16
        width: Math.min(parent.width - 32, label.implicitWidth + 32)
        height: label.implicitHeight + 28
        radius: AppTheme.spec.snackRadius
        color: AppTheme.spec.snackBackground
        visible: shown.running
        Text {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, host.width - 64)
            text: host.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.spec.onSnack
            font.pixelSize: 14
        }
    }
    Timer {
        id: shown
        interval: 4000
    }
}

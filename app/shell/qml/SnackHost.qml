import QtQuick
import Varnok

// The window's one snack bar, floating above the bottom edge: the messenger decides what shows
// and for how long; a new text replaces the one shown.
Item {
    id: host
    property QtObject messenger: null

    // The floating bar's shadow, a little below it.
    Rectangle {
        x: bar.x
        y: bar.y + 3
        width: bar.width
        height: bar.height
        radius: bar.radius
        color: Tokens.shadow
        opacity: bar.opacity
        visible: bar.visible
    }

    Rectangle {
        id: bar
        objectName: "snack-bar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: AppTheme.spec.navHeight + 16
        width: Math.min(host.width - 32, label.implicitWidth + 32)
        height: label.height + 28 + (progressLine.visible ? progressLine.height + 10 : 0)
        radius: AppTheme.spec.snackRadius
        color: AppTheme.spec.snackBackground
        opacity: host.messenger !== null && host.messenger.shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Text {
            id: label
            objectName: "snack-text"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 14
            width: Math.min(implicitWidth, host.width - 64)
            text: host.messenger !== null ? host.messenger.text : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            color: AppTheme.spec.onSnack
            font.family: AppTheme.spec.bodyFont
            font.pixelSize: AppTheme.spec.snackTextSize
        }

        // The running job's share done, under the text.
        Rectangle {
            id: progressLine
            objectName: "snack-progress"
            visible: host.messenger !== null && host.messenger.hasProgress
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 14
            height: 4
            radius: 2
            color: Qt.rgba(AppTheme.spec.onSnack.r, AppTheme.spec.onSnack.g,
                           AppTheme.spec.onSnack.b, 0.25)
            Rectangle {
                width: parent.width * (host.messenger !== null ? host.messenger.progressFraction : 0)
                height: parent.height
                radius: parent.radius
                color: AppTheme.spec.onSnack
            }
        }
    }
}

import QtQuick
import Varnok

// The window's one snack bar, floating above the bottom edge: the messenger decides what shows
// and for how long, and whether it carries a button; a new text replaces the one shown.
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
        readonly property real actionRoom: action.visible ? action.implicitWidth + 12 : 0
        width: Math.min(host.width - 32, label.implicitWidth + 32 + actionRoom)
        height: Math.max(label.height, action.visible ? action.implicitHeight : 0) + 28
                + (progressLine.visible ? progressLine.height + 10 : 0)
        radius: AppTheme.spec.snackRadius
        color: AppTheme.spec.snackBackground
        opacity: host.messenger !== null && host.messenger.shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        // A bar that waits to be dismissed goes with a tap anywhere on it.
        TapHandler {
            enabled: host.messenger !== null && host.messenger.sticky
            onTapped: host.messenger.hide()
        }

        Text {
            id: label
            objectName: "snack-text"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.top: parent.top
            anchors.topMargin: 14
            width: Math.min(implicitWidth, host.width - 64 - bar.actionRoom)
            text: host.messenger !== null ? host.messenger.text : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            color: AppTheme.spec.onSnack
            font.family: AppTheme.spec.bodyFont
            font.pixelSize: AppTheme.spec.snackTextSize
        }

        Text {
            id: action
            objectName: "snack-action"
            visible: host.messenger !== null && host.messenger.hasAction
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: label.verticalCenter
            text: host.messenger !== null ? host.messenger.actionLabel : ""
            textFormat: Text.PlainText
            color: Tokens.brand
            font.family: AppTheme.spec.bodyFont
            font.pixelSize: AppTheme.spec.snackTextSize
            font.weight: Font.Bold
            Accessible.role: Accessible.Button
            Accessible.name: text
            // A mouse area, not a handler: it keeps the tap from the bar's own dismissal.
            MouseArea {
                anchors.fill: parent
                anchors.margins: -8
                onClicked: host.messenger.act()
            }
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

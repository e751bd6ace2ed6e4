import QtQuick
import Varnok

// One action of a dock: an icon and an optional count, one accessible button.
Item {
    id: action
    required property var entry
    signal tapped()

    objectName: entry.key
    implicitWidth: Math.max(44, row.implicitWidth + 16)
    implicitHeight: 44
    Accessible.role: Accessible.Button
    Accessible.name: entry.label
    Accessible.ignored: false
    enabled: entry.enabled

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        visible: action.entry.highlighted
        color: Tokens.accentFill
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: action.entry.icon
            size: 24
            mirrored: action.LayoutMirroring.enabled
            color: action.entry.highlighted ? Tokens.onAccentFill
                   : action.entry.accent ? Tokens.accentFill : Tokens.onMedia
            opacity: action.enabled ? 1 : 0.5
            Accessible.ignored: true
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: text.length > 0
            text: action.entry.count
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: 14
            font.bold: action.entry.highlighted
            color: action.entry.highlighted ? Tokens.onAccentFill : Tokens.onMedia
            Accessible.ignored: true
        }
    }
    TapHandler {
        enabled: action.enabled
        onTapped: action.tapped()
    }
}

import QtQuick
import QtQuick.Layouts
import Varnok

// A list row: an icon square, the title and subtitle, then the badge, the chip and a chevron.
Item {
    id: tile
    property string icon
    property string title
    property string subtitle
    // The chip's text; no chip when empty.
    property string value
    // The badge's text (badgeCount); no badge when empty.
    property string badge
    // False for a row that opens nothing.
    property bool chevron: true
    property color iconColour: Tokens.ink
    property color titleColour: Tokens.strong
    // The icon is one of the app's own drawings, and so is the chevron.
    property bool drawn: false
    // Put at the end of the row, before the chevron (a button of the row).
    property alias trailing: trailingSlot.data
    signal clicked()
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(60, texts.implicitHeight + 24)
    Accessible.role: Accessible.Button
    Accessible.name: tile.title

    Rectangle {
        anchors.fill: parent
        color: Tokens.strong
        opacity: tap.pressed ? 0.06 : 0
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 13
        anchors.rightMargin: 12
        spacing: 13

        Rectangle {
            objectName: "settings-tile-icon"
            Layout.preferredWidth: 38
            Layout.preferredHeight: 38
            radius: 11
            color: Qt.alpha(tile.iconColour, 0.12)
            SettingsIcon {
                anchors.centerIn: parent
                visible: !tile.drawn
                name: tile.drawn ? "" : tile.icon
                size: 20
                color: tile.iconColour
            }
            Icon {
                anchors.centerIn: parent
                visible: tile.drawn
                name: tile.drawn ? tile.icon : ""
                size: 20
                color: tile.iconColour
            }
        }

        ColumnLayout {
            id: texts
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: tile.title
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                color: tile.titleColour
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                visible: tile.subtitle.length > 0
                text: tile.subtitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: Tokens.muted
                font.pixelSize: 13
            }
        }

        Rectangle {
            objectName: "settings-tile-badge"
            visible: tile.badge.length > 0
            Layout.preferredHeight: 20
            Layout.preferredWidth: Math.max(20, badgeText.implicitWidth + 12)
            radius: 10
            color: Tokens.danger
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: tile.badge
                textFormat: Text.PlainText
                color: Tokens.white
                font.pointSize: 8.625 // 11.5 px at 96 dpi; pixel sizes are whole
                font.bold: true
            }
        }

        Rectangle {
            objectName: "settings-tile-chip"
            visible: tile.value.length > 0
            Layout.preferredHeight: 22
            Layout.preferredWidth: chipText.implicitWidth + 16
            radius: 7
            color: Qt.alpha(Tokens.ink, 0.12)
            Text {
                id: chipText
                anchors.centerIn: parent
                text: tile.value
                textFormat: Text.PlainText
                color: Tokens.ink
                font.pointSize: 8.625 // 11.5 px at 96 dpi; pixel sizes are whole
                font.bold: true
            }
        }

        Row {
            id: trailingSlot
            visible: children.length > 0
        }

        Icon {
            visible: tile.chevron && tile.drawn
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            name: "chevron-end"
            size: 20
            mirrored: tile.LayoutMirroring.enabled
            color: Tokens.muted
        }

        SettingsIcon {
            objectName: "settings-tile-chevron"
            visible: tile.chevron && !tile.drawn
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            name: "chevron_right"
            color: Tokens.muted
        }
    }

    TapHandler {
        id: tap
        onTapped: tile.clicked()
    }
}

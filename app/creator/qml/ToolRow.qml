import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// A list row: an icon, a title with a small hint beneath, and a chevron at the end.
ItemDelegate {
    id: row
    property string iconName
    property color iconColor: Tokens.ink
    property string title
    property string hint
    property bool chevron: true
    default property alias trailing: end.data
    leftPadding: 16
    rightPadding: 16
    topPadding: 12
    bottomPadding: 12

    contentItem: RowLayout {
        spacing: 16
        Icon {
            Layout.alignment: Qt.AlignVCenter
            visible: row.iconName.length > 0
            name: row.iconName
            size: 24
            color: row.iconColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                color: row.enabled ? Tokens.strong : Tokens.muted
                font.pixelSize: TextStyles.style("body").size
            }
            Text {
                Layout.fillWidth: true
                visible: row.hint.length > 0
                text: row.hint
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: TextStyles.style("small").size
            }
        }
        RowLayout {
            id: end
            spacing: 4
        }
        Icon {
            visible: row.chevron
            name: "chevron-end"
            size: 20
            color: Tokens.muted
            mirrored: row.LayoutMirroring.enabled
        }
    }
}

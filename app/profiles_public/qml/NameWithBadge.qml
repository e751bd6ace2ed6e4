import QtQuick
import QtQuick.Layouts
import Varnok.Profiles

// A name, and after it the verified badge when the profile is verified. The name gives way
// first and is cut short; the badge keeps its size and stays next to the name.
RowLayout {
    id: row
    property string text
    property alias font: label.font
    property alias color: label.color
    property bool verified: false
    property real badgeSize: 16
    spacing: 0

    VerifiedBadgeLook {
        id: look
        size: row.badgeSize
    }
    Text {
        id: label
        objectName: "name-text"
        Layout.preferredWidth: Math.min(implicitWidth,
                                        row.width - (row.verified ? look.gap + row.badgeSize : 0))
        text: row.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    VerifiedBadge {
        visible: row.verified
        size: row.badgeSize
        Layout.leftMargin: look.gap
        Layout.preferredWidth: row.badgeSize
        Layout.preferredHeight: row.badgeSize
        Layout.alignment: Qt.AlignVCenter
    }
    Item {
        Layout.fillWidth: true
    }
}

import QtQuick
import QtQuick.Layouts
import Varnok.Profiles

// A name, and after it the verified badge when the profile is verified. The name gives way
// first and is cut short; the badge keeps its size.
RowLayout {
    id: row
    property string text
    property alias font: label.font
    property alias color: label.color
    property bool verified: false
    property real badgeSize: 16
    spacing: row.verified ? look.gap : 0

    VerifiedBadgeLook {
        id: look
        size: row.badgeSize
    }
    Text {
        id: label
        objectName: "name-text"
        Layout.fillWidth: true
        Layout.maximumWidth: implicitWidth
        text: row.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    VerifiedBadge {
        visible: row.verified
        size: row.badgeSize
        Layout.preferredWidth: row.badgeSize
        Layout.preferredHeight: row.badgeSize
    }
}

import QtQuick
import Varnok

// The two feeds as segments; the selected one is filled.
Row {
    id: feeds
    required property bool following
    required property string followingLabel
    required property string forYouLabel
    signal picked(bool following)

    objectName: "feed-switch"
    spacing: 4

    Repeater {
        model: [{"following": true, "label": feeds.followingLabel},
                {"following": false, "label": feeds.forYouLabel}]
        delegate: Rectangle {
            id: segment
            required property var modelData
            readonly property bool selected: modelData.following === feeds.following
            objectName: modelData.following ? "feed-following" : "feed-foryou"
            width: label.implicitWidth + 24
            height: 32
            radius: 16
            color: selected ? Tokens.onMedia : "transparent"
            border.color: Tokens.onMedia
            Accessible.role: Accessible.Button
            Accessible.name: modelData.label
            Accessible.checked: selected
            Text {
                id: label
                anchors.centerIn: parent
                text: segment.modelData.label
                textFormat: Text.PlainText
                color: segment.selected ? Tokens.mediaBackdrop : Tokens.onMedia
                font.pixelSize: 14
                font.bold: segment.selected
            }
            TapHandler { onTapped: feeds.picked(segment.modelData.following) }
        }
    }
}

import QtQuick
import Varnok

// One section of the community rules: its heading and each rule's code, title and text.
Column {
    id: section
    property string heading
    property var rules: []
    spacing: 8

    Text {
        width: section.width
        text: section.heading
        wrapMode: Text.Wrap
        color: Tokens.strong
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }
    Repeater {
        model: section.rules
        delegate: Column {
            id: rule
            required property var modelData
            objectName: rule.modelData.key
            width: section.width
            spacing: 2
            Text {
                width: rule.width
                text: rule.modelData.heading
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.strong
                font.weight: Font.DemiBold
            }
            Text {
                width: rule.width
                visible: text.length > 0
                text: rule.modelData.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.muted
            }
        }
    }
}

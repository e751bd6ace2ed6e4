import QtQuick
import QtQuick.Layouts
import Varnok

// The shared-media preview of an info screen over its SharedSectionModel.
Item {
    id: section
    required property QtObject model
    objectName: "shared-preview"
    implicitHeight: column.implicitHeight + 24
    Accessible.role: Accessible.Button
    Accessible.name: section.model.title

    ColumnLayout {
        id: column
        x: 16
        y: 12
        width: parent.width - 32
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: section.model.title
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                color: Tokens.strong
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "shared-count"
                text: section.model.countText
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: 13
            }
            Icon { name: "forward"; size: 16; color: Tokens.muted }
        }
        Row {
            visible: section.model.thumbs.length > 0
            spacing: 8
            Repeater {
                model: section.model.thumbs
                SharedThumb {
                    required property string modelData
                    objectName: "shared-thumb-" + modelData
                    width: 64
                    height: 64
                    thumb: section.model.thumb(modelData)
                }
            }
        }
    }
    TapHandler { onTapped: section.model.open() }
}

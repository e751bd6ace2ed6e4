import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The case chips above a customer chat on a seat device, over a CasePanelModel.
Item {
    id: panel
    required property QtObject model
    objectName: "case-panel"
    visible: model.shown
    implicitHeight: visible ? 48 : 0
    implicitWidth: chips.implicitWidth + 24

    Flickable {
        anchors.fill: parent
        contentWidth: chips.implicitWidth + 24
        contentHeight: height
        clip: true
        RowLayout {
            id: chips
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Repeater {
                model: panel.model.chips
                Button {
                    required property var modelData
                    objectName: modelData.key
                    text: modelData.label
                    flat: true
                    background: Rectangle {
                        radius: 16
                        color: Tokens.surface
                        border.color: Tokens.line
                    }
                    contentItem: RowLayout {
                        spacing: 6
                        Icon {
                            visible: modelData.icon !== ""
                            name: modelData.icon
                            size: 16
                            color: Tokens.muted
                        }
                        Text {
                            text: modelData.label
                            textFormat: Text.PlainText
                            color: Tokens.ink
                            font.pixelSize: 13
                        }
                    }
                    onClicked: {
                        const options = panel.model.options(modelData.key)
                        if (options.length > 0)
                            sheet.ask(modelData.key, panel.model.pickerTitle(modelData.key), options)
                    }
                }
            }
        }
    }

    ChooseSheet {
        id: sheet
        onChosen: (chip, value) => panel.model.choose(chip, value)
    }
}

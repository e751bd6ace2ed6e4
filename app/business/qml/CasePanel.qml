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
                        const opens = panel.model.open(modelData.key)
                        if (opens === "choose")
                            sheet.ask(modelData.key, panel.model.pickerTitle(modelData.key),
                                      panel.model.options(modelData.key))
                        else if (opens === "labels")
                            labelsDialog.open()
                        else if (opens === "notes")
                            notesSheet.open()
                        else if (opens === "replies")
                            repliesSheet.open()
                    }
                }
            }
        }
    }

    ChooseSheet {
        id: sheet
        onChosen: (chip, value) => panel.model.choose(chip, value)
    }
    LabelsDialog {
        id: labelsDialog
        model: panel.model.labelsDialog
    }
    NotesSheet {
        id: notesSheet
        model: panel.model.notesSheet
    }
    SavedRepliesSheet {
        id: repliesSheet
        model: panel.model.repliesSheet
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// The case's internal notes, oldest first, with a field to add one; notes of other seats show
// as they arrive.
Popup {
    id: sheet
    required property QtObject model
    parent: Overlay.overlay
    width: parent ? parent.width : 0
    height: Math.min(column.implicitHeight + topPadding + bottomPadding,
                     parent ? parent.height - 48 : 0)
    y: parent ? parent.height - height : 0
    modal: true
    padding: 12
    background: Rectangle { color: Tokens.page; radius: 16 }

    ColumnLayout {
        id: column
        objectName: "notes-sheet"
        // Popups sit on the window's overlay, outside the screen's mirrored layout.
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        width: sheet.availableWidth
        height: sheet.availableHeight
        spacing: 8
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 36
            implicitHeight: 4
            radius: 2
            color: Tokens.line
        }
        Text {
            Layout.fillWidth: true
            text: sheet.model.heading
            textFormat: Text.PlainText
            color: Tokens.strong
            font.pixelSize: 15
            font.bold: true
        }
        Text {
            Layout.fillWidth: true
            text: sheet.model.hint
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Tokens.muted
            font.pixelSize: 12
        }
        Text {
            objectName: "notes-empty"
            Layout.fillWidth: true
            visible: text !== ""
            text: sheet.model.empty
            textFormat: Text.PlainText
            color: Tokens.muted
        }
        ListView {
            id: notes
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            clip: true
            interactive: contentHeight > height
            model: sheet.model.rows
            delegate: RowLayout {
                required property var modelData
                objectName: "note-" + modelData.id
                width: notes.width
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    Layout.bottomMargin: 6
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Tokens.ink
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: modelData.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Tokens.muted
                        font.pixelSize: 12
                    }
                }
                ToolButton {
                    objectName: "note-delete-" + modelData.id
                    visible: modelData.deletable
                    ToolTip.text: sheet.model.deleteTip
                    Accessible.name: sheet.model.deleteTip
                    contentItem: Icon { name: "delete"; size: 18; color: Tokens.muted }
                    onClicked: sheet.model.remove(modelData.id)
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            ScrollView {
                Layout.fillWidth: true
                // One line to four, then it scrolls.
                Layout.preferredHeight: Math.min(field.implicitHeight, 4 * field.font.pixelSize * 1.4 + 16)
                TextArea {
                    id: field
                    objectName: "note-field"
                    placeholderText: sheet.model.fieldHint
                    wrapMode: TextEdit.Wrap
                    color: Tokens.ink
                    // A pasted text is cut to the limit.
                    onTextChanged: if (length > sheet.model.maxLength)
                                       remove(sheet.model.maxLength, length)
                }
            }
            ToolButton {
                objectName: "note-add"
                ToolTip.text: sheet.model.addTip
                Accessible.name: sheet.model.addTip
                contentItem: Icon { name: "send"; size: 20; color: Tokens.accentFill }
                onClicked: if (sheet.model.add(field.text)) field.clear()
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// The text of an automatic reply: Save hands the field's text back untrimmed.
Dialog {
    id: dialog
    property string hint
    property string cancelText
    property string saveText
    property int maxLength: 1000
    signal saved(string text)

    function ask(withTitle, withHint, withText) {
        dialog.title = withTitle
        dialog.hint = withHint
        field.text = withText
        dialog.open()
        field.forceActiveFocus()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 32 : 420)
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    contentItem: ColumnLayout {
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 6
        ScrollView {
            Layout.fillWidth: true
            // Two lines to six, then it scrolls.
            Layout.preferredHeight: Math.max(2, Math.min(6, field.lineCount)) * field.font.pixelSize * 1.4 + 16
            TextArea {
                id: field
                objectName: "auto-text"
                wrapMode: TextEdit.Wrap
                color: Tokens.ink
                onTextChanged: if (length > dialog.maxLength) remove(dialog.maxLength, length)
            }
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            text: dialog.hint
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: Tokens.muted
            font.pixelSize: 12
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "auto-cancel"
            text: dialog.cancelText
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "auto-save"
            text: dialog.saveText
            onClicked: {
                dialog.close()
                dialog.saved(field.text)
            }
        }
    }
}

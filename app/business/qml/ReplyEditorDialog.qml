import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// A saved reply's title and text; an empty text is dropped by the model.
Dialog {
    id: dialog
    required property QtObject model
    property string replyId

    function edit(id) {
        const d = dialog.model.replyDialog(id)
        dialog.replyId = id
        dialog.title = d.title
        titleField.text = d.replyTitle
        textField.text = d.text
        dialog.open()
        titleField.forceActiveFocus()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 32 : 440)
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    contentItem: ColumnLayout {
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 6
        Text {
            horizontalAlignment: Text.AlignLeft
            text: dialog.model.replyTitleLabel
            textFormat: Text.PlainText
            color: Tokens.muted
            font.pixelSize: 12
        }
        TextField {
            id: titleField
            objectName: "reply-title"
            Layout.fillWidth: true
            maximumLength: dialog.model.maxReplyTitle
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            text: dialog.model.replyTextLabel
            textFormat: Text.PlainText
            color: Tokens.muted
            font.pixelSize: 12
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(2, Math.min(6, textField.lineCount)) * textField.font.pixelSize * 1.4 + 16
            TextArea {
                id: textField
                objectName: "reply-text"
                wrapMode: TextEdit.Wrap
                color: Tokens.ink
                onTextChanged: if (length > dialog.model.maxReplyText)
                                   remove(dialog.model.maxReplyText, length)
            }
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "reply-cancel"
            text: dialog.model.cancelText
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "reply-save"
            text: dialog.model.saveText
            onClicked: {
                dialog.close()
                dialog.model.saveReply(dialog.replyId, titleField.text, textField.text)
            }
        }
    }
}

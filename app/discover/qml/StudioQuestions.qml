import QtQuick
import QtQuick.Controls
import Varnok

// The studio's two questions: whether to delete a reel, and the appeal of a decision. The studio
// holds whether each is open and what it says.
Item {
    id: questions
    // Null once the studio has gone: nothing is asked then. The dialogs sit on the window's overlay,
    // which a page not yet in a window lacks, hence the guarded widths.
    property QtObject studio
    width: 0
    height: 0

    Loader {
        active: questions.studio !== null
        sourceComponent: Item {
            Dialog {
                parent: Overlay.overlay
                anchors.centerIn: parent
                width: parent ? Math.min(360, parent.width - 32) : 360
                modal: true
                visible: questions.studio.asking
                onRejected: questions.studio.dismiss()
                contentItem: Text {
                    wrapMode: Text.Wrap
                    text: questions.studio.deleteQuestion
                    color: Tokens.strong
                }
                footer: DialogButtonBox {
                    Button {
                        objectName: "reel-delete-cancel"
                        flat: true
                        text: questions.studio.cancelText
                        onClicked: questions.studio.answer(false)
                    }
                    Button {
                        objectName: "reel-delete-ok"
                        highlighted: true
                        palette.button: Tokens.danger
                        palette.buttonText: Tokens.onDanger
                        text: questions.studio.deleteText
                        onClicked: questions.studio.answer(true)
                    }
                }
            }

            Dialog {
                id: appealBox
                parent: Overlay.overlay
                anchors.centerIn: parent
                width: parent ? Math.min(400, parent.width - 32) : 400
                modal: true
                visible: questions.studio.appealDialog !== null
                title: questions.studio.appealDialog ? questions.studio.appealDialog.title : ""
                onRejected: if (questions.studio.appealDialog) questions.studio.appealDialog.cancel()
                contentItem: TextArea {
                    objectName: "appeal-field"
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    placeholderText: questions.studio.appealDialog ? questions.studio.appealDialog.hint : ""
                    text: questions.studio.appealDialog ? questions.studio.appealDialog.text : ""
                    onTextChanged: {
                        if (!questions.studio.appealDialog)
                            return
                        questions.studio.appealDialog.setText(text)
                        if (text !== questions.studio.appealDialog.text)
                            text = questions.studio.appealDialog.text
                    }
                }
                footer: DialogButtonBox {
                    Button {
                        objectName: "appeal-cancel"
                        flat: true
                        text: questions.studio.appealDialog ? questions.studio.appealDialog.cancelText : ""
                        onClicked: questions.studio.appealDialog.cancel()
                    }
                    Button {
                        objectName: "appeal-send"
                        highlighted: true
                        text: questions.studio.appealDialog ? questions.studio.appealDialog.sendText : ""
                        onClicked: questions.studio.appealDialog.send()
                    }
                }
            }
        }
    }
}

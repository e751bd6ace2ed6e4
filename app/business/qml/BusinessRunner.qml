import QtQuick
import QtQuick.Controls

// Wraps the home shell's screen; with a C++ runner it also shows the dialog that tells a removed
// seat why the account is about to end on this device.
Item {
    id: root
    default property alias content: holder.data
    property QtObject account: null
    property QtObject services: null
    property QtObject runner: null

    Item {
        id: holder
        anchors.fill: parent
    }

    Dialog {
        id: removedDialog
        objectName: "business-removed"
        anchors.centerIn: parent
        // A fixed width: with the wrapped texts sizing the dialog, its size fed back on itself.
        width: Math.min(460, root.width - 32)
        modal: true
        padding: 20
        visible: root.runner !== null && root.runner.removedShowing
        onClosed: if (root.runner) root.runner.removedClosed()

        // The business name comes from outside: never read as rich text, so no title of the
        // dialog's own (its header guesses the format).
        contentItem: Column {
            spacing: 12

            Label {
                objectName: "business-removed-title"
                width: parent.width
                text: root.runner ? root.runner.removedTitle : ""
                textFormat: Text.PlainText
                font.bold: true
                wrapMode: Text.Wrap
            }

            Label {
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.runner ? root.runner.removedBody : ""
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "business-removed-ok"
                text: root.runner ? root.runner.okText : ""
                highlighted: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }
}

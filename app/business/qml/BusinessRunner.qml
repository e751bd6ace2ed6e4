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
        modal: true
        visible: root.runner !== null && root.runner.removedShowing
        title: root.runner ? root.runner.removedTitle : ""
        onClosed: if (root.runner) root.runner.removedClosed()

        // The business name comes from outside: never read as rich text.
        header: Label {
            text: removedDialog.title
            textFormat: Text.PlainText
            font.bold: true
            wrapMode: Text.Wrap
            padding: 16
        }

        Label {
            width: Math.min(implicitWidth, 420)
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.runner ? root.runner.removedBody : ""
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

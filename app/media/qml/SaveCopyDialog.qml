import QtQuick
import QtQuick.Dialogs

// The save dialog of a received file; the app root places one and gives it the request.
Item {
    id: host
    required property QtObject request
    readonly property alias dialog: dialog
    objectName: "save-copy-dialog"

    FileDialog {
        id: dialog
        parentWindow: host.Window.window
        fileMode: FileDialog.SaveFile
        selectedFile: host.request.suggestedFile
        onAccepted: host.request.accept(dialog.selectedFile)
        onRejected: host.request.cancel()
    }

    Connections {
        target: host.request
        function onChanged() {
            if (host.request.asking)
                dialog.open()
            else if (dialog.visible)
                dialog.close()
        }
    }
}

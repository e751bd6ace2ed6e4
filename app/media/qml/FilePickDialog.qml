import QtQuick
import QtQuick.Dialogs

// The open-files dialog of the app; the app root places one and gives it the request.
Item {
    id: host
    required property QtObject request
    readonly property alias dialog: dialog
    objectName: "file-pick-dialog"

    FileDialog {
        id: dialog
        parentWindow: host.Window.window
        fileMode: host.request.many ? FileDialog.OpenFiles : FileDialog.OpenFile
        nameFilters: host.request.nameFilters
        onAccepted: host.request.accept(dialog.selectedFiles)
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

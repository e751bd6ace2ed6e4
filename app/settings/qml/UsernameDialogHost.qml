import QtQuick
import QtQuick.Controls

// Shows the username dialog a screen's UsernameDialogHolder holds, while it holds one.
Loader {
    id: host
    required property QtObject holder
    active: host.holder !== null && host.holder.dialog !== null
    sourceComponent: Item {
        UsernameDialog {
            parent: Overlay.overlay
            model: host.holder.dialog
        }
    }
}

import QtQuick
import "qrc:/varnok/contacts"

// The join sheet of a group link opened from outside the app, over the whole window.
Item {
    id: overlay
    required property QtObject model

    JoinGroupSheet {
        model: overlay.model
        Component.onCompleted: open()
        onClosed: overlay.model.close()
    }
}

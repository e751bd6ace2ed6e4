import QtQuick
import QtQuick.Layouts
import "qrc:/varnok/chat"
import "qrc:/varnok/contacts"

// The topics editor and the group info page side by side, each over its own model.
RowLayout {
    id: root
    required property QtObject editor
    required property QtObject info
    spacing: 0
    TopicsEditorScreen {
        Layout.fillWidth: true
        Layout.fillHeight: true
        model: root.editor
    }
    GroupInfoScreen {
        Layout.fillWidth: true
        Layout.fillHeight: true
        model: root.info
    }
}

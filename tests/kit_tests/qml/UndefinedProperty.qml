import QtQuick

Item {
    id: root
    Text {
        text: root.missingProperty
    }
}

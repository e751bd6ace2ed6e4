import QtQuick
import Varnok

// "Posted as @handle" on one centred line; no room until the handle is known.
Item {
    id: root
    required property QtObject acting
    objectName: "acting-as"
    visible: root.acting.shown
    implicitHeight: visible ? 24 : 0
    Row {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width)
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "profile"
            size: 16
            color: Tokens.muted
        }
        Text {
            width: Math.min(implicitWidth, root.width - 22)
            text: root.acting.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Tokens.muted
            font.pixelSize: 13
        }
    }
}

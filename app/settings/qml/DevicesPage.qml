import QtQuick
import QtQuick.Controls
import Varnok

// The linked devices page's stand-in: a way back.
Rectangle {
    id: page
    required property QtObject model
    signal back()
    color: Tokens.page

    Button {
        objectName: "devices-back"
        anchors.centerIn: parent
        text: page.model.backLabel
        onClicked: page.back()
    }
}

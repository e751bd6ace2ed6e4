import QtQuick
import QtQuick.Controls
import Varnok

// The restore page's stand-in: only its done button.
Rectangle {
    id: page
    required property QtObject model
    color: Tokens.page

    Button {
        objectName: "restore-done"
        anchors.centerIn: parent
        text: page.model.doneLabel
        onClicked: page.model.finish()
    }
}

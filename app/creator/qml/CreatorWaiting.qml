import QtQuick
import QtQuick.Controls
import Varnok

// A page's one load: a spinner while it runs, the failure text with a retry once it failed.
Item {
    id: waiting
    required property QtObject page
    visible: waiting.page.loading || waiting.page.failed

    BusyIndicator {
        objectName: "creator-waiting"
        anchors.centerIn: parent
        running: waiting.page.loading
        visible: waiting.page.loading
    }
    Column {
        anchors.centerIn: parent
        spacing: 8
        visible: waiting.page.failed
        Text {
            objectName: "creator-load-failed"
            anchors.horizontalCenter: parent.horizontalCenter
            text: waiting.page.loadFailedText
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Tokens.muted
            font.pixelSize: TextStyles.style("body").size
        }
        Button {
            objectName: "creator-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            text: waiting.page.retryText
            onClicked: waiting.page.reload()
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The captions of a published video: the waiting state with Skip, then one field per cue with
// Remove and Save. Everything it shows and enables is the screen model's.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    Component.onCompleted: page.model.start()
    Component.onDestruction: page.model.close()

    Column {
        objectName: "captions-waiting"
        width: parent.width
        spacing: 12
        visible: page.model.waiting
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: parent.visible
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.model.makingText
            color: Tokens.strong
            font.pixelSize: 16
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.model.makingHint
            color: Tokens.muted
        }
        Button {
            objectName: "captions-skip"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            text: page.model.skipText
            onClicked: page.model.leave()
        }
    }

    Column {
        width: parent.width
        spacing: 10
        visible: !page.model.waiting
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: page.model.reviewHint
            color: Tokens.muted
        }
        Repeater {
            model: page.model.rows
            delegate: RowLayout {
                required property var modelData
                required property int index
                width: parent.width
                Text {
                    Layout.preferredWidth: 44
                    Layout.alignment: Qt.AlignTop
                    text: modelData.at
                    color: Tokens.muted
                    font.pixelSize: 12
                }
                TextArea {
                    objectName: modelData.key
                    Layout.fillWidth: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    enabled: page.model.editable
                    text: modelData.text
                    onTextChanged: page.model.setField(index, text)
                }
            }
        }
        RowLayout {
            width: parent.width
            Button {
                objectName: "captions-remove"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                enabled: page.model.editable
                text: page.model.removeText
                onClicked: page.model.removeNow()
            }
            Button {
                objectName: "captions-save"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                highlighted: true
                enabled: page.model.editable
                text: page.model.saveText
                onClicked: page.model.saveNow()
            }
        }
    }
}

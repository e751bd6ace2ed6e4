import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The creator's blocked words: the field with Add, the words as chips with a remove button, the
// count line and Save. Everything it enables is the screen model's.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    Component.onCompleted: page.model.start()
    Component.onDestruction: page.model.close()

    barActions: Button {
        objectName: "blocked-save"
        visible: page.model.state === "list"
        enabled: page.model.saveEnabled
        text: page.model.saveText
        flat: true
        onClicked: page.model.saveNow()
    }

    BusyIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: page.model.state === "loading" || page.model.saving
        running: visible
    }
    Text {
        objectName: "blocked-failed"
        width: parent.width
        visible: page.model.state === "failed"
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: page.model.loadFailedText
        color: Tokens.muted
    }

    Text {
        width: parent.width
        visible: page.model.state === "list"
        wrapMode: Text.Wrap
        text: page.model.hint
        color: Tokens.muted
    }
    RowLayout {
        width: parent.width
        visible: page.model.state === "list"
        TextField {
            id: field
            objectName: "blocked-field"
            Layout.fillWidth: true
            enabled: page.model.fieldEnabled
            text: page.model.field
            onTextChanged: if (text !== page.model.field) page.model.field = text
            onAccepted: page.model.add()
        }
        Button {
            objectName: "blocked-add"
            enabled: page.model.addEnabled
            text: page.model.addText
            onClicked: page.model.add()
        }
    }
    Text {
        objectName: "blocked-count"
        visible: page.model.state === "list"
        text: page.model.countText
        color: Tokens.muted
        font.pixelSize: 12
    }
    Flow {
        width: parent.width
        visible: page.model.state === "list"
        spacing: 8
        Repeater {
            model: page.model.chips
            delegate: Rectangle {
                id: chip
                required property var modelData
                objectName: chip.modelData.key
                implicitWidth: chipRow.implicitWidth + 20
                implicitHeight: 34
                radius: 17
                color: Tokens.surface
                border.color: Tokens.line
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.modelData.word
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        color: Tokens.strong
                    }
                    ToolButton {
                        objectName: chip.modelData.removeKey
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 28
                        implicitHeight: 28
                        enabled: page.model.removeEnabled
                        Accessible.name: chip.modelData.removeText
                        ToolTip.text: chip.modelData.removeText
                        ToolTip.visible: hovered
                        onClicked: page.model.remove(chip.modelData.word)
                        contentItem: Icon {
                            name: "close"
                            size: 16
                            color: Tokens.muted
                        }
                    }
                }
            }
        }
    }
}

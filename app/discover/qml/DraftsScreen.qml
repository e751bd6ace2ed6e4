import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The slot's reel drafts: the hint, the rows with cover, title and time, and the delete question.
// Everything it shows is the screen model's.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    Component.onCompleted: page.model.start()
    Component.onDestruction: page.model.close()

    BusyIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: page.model.state === "loading"
        running: visible
    }
    Text {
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
    Text {
        objectName: "drafts-empty"
        width: parent.width
        visible: page.model.empty
        horizontalAlignment: Text.AlignHCenter
        text: page.model.emptyText
        color: Tokens.muted
    }
    Repeater {
        model: page.model.rows
        delegate: ItemDelegate {
            id: row
            required property var modelData
            objectName: modelData.key
            width: parent.width
            onClicked: page.model.openNow(modelData.id)
            contentItem: RowLayout {
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 48
                    Layout.preferredHeight: 60
                    radius: 8
                    clip: true
                    color: Tokens.mediaBackdrop
                    Icon {
                        anchors.centerIn: parent
                        visible: row.modelData.cover === ""
                        name: "film"
                        size: 24
                        color: Tokens.onMedia
                    }
                    Image {
                        anchors.fill: parent
                        visible: row.modelData.cover !== ""
                        fillMode: Image.PreserveAspectCrop
                        source: row.modelData.cover
                    }
                }
                Column {
                    Layout.fillWidth: true
                    Text {
                        width: parent.width
                        text: row.modelData.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: Tokens.strong
                    }
                    Text {
                        width: parent.width
                        text: row.modelData.subtitle
                        textFormat: Text.PlainText
                        color: Tokens.muted
                        font.pixelSize: 12
                    }
                }
                ToolButton {
                    id: bin
                    objectName: row.modelData.deleteKey
                    Accessible.name: page.model.deleteTip
                    ToolTip.text: page.model.deleteTip
                    ToolTip.visible: hovered
                    onClicked: page.model.deleteNow(row.modelData.id)
                    contentItem: Icon {
                        name: "delete"
                        size: 22
                        color: Tokens.muted
                    }
                }
            }
        }
    }

    Dialog {
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(360, page.width - 32)
        modal: true
        visible: page.model.asking
        onRejected: page.model.dismiss()
        contentItem: Text {
            wrapMode: Text.Wrap
            text: page.model.questionText
            color: Tokens.strong
        }
        footer: DialogButtonBox {
            Button {
                objectName: "draft-delete-cancel"
                flat: true
                text: page.model.cancelText
                onClicked: page.model.answer(false)
            }
            Button {
                objectName: "draft-delete-ok"
                highlighted: true
                palette.button: Tokens.danger
                palette.buttonText: Tokens.onDanger
                text: page.model.deleteText
                onClicked: page.model.answer(true)
            }
        }
    }
}

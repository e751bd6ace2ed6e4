import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/discover"

// Whether the acting profile may go live: the start form, the reason it may not, or the request
// to open live for it.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    OwnerPageBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: screen.model.title
        onBack: screen.back()
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: screen.model.loading
        running: visible
    }
    Button {
        objectName: "go-live-retry"
        anchors.centerIn: parent
        visible: screen.model.failed
        flat: true
        text: screen.model.failedText
        onClicked: screen.model.retry()
    }
    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !screen.model.loading && !screen.model.failed
        contentHeight: body.implicitHeight + 48
        clip: true
        Column {
            id: body
            x: 24
            y: 16
            width: parent.width - 48
            spacing: 16
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "video"
                size: 48
                color: Tokens.strong
            }
            Text {
                width: parent.width
                visible: screen.model.showOff
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: screen.model.texts.off
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: 16
            }
            Column {
                width: parent.width
                spacing: 12
                visible: screen.model.showForm
                TextField {
                    objectName: "go-live-title"
                    width: parent.width
                    placeholderText: screen.model.texts.titleHint
                    maximumLength: 100
                    text: screen.model.liveTitle
                    onTextEdited: screen.model.liveTitle = text
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignRight
                    text: screen.model.liveTitle.length + "/100"
                    color: Tokens.muted
                    font.pixelSize: 12
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: screen.model.texts.rules
                    textFormat: Text.PlainText
                    color: Tokens.muted
                    font.pixelSize: 13
                    lineHeight: 1.45
                }
                ActingAsLine {
                    width: parent.width
                    acting: screen.model.acting
                }
                Button {
                    objectName: "go-live-start"
                    anchors.horizontalCenter: parent.horizontalCenter
                    enabled: !screen.model.busy
                    onClicked: screen.model.tapStart()
                    contentItem: Row {
                        spacing: 8
                        OnAirGlyph {
                            anchors.verticalCenter: parent.verticalCenter
                            colour: Tokens.brand
                            size: 10
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.model.texts.start
                            textFormat: Text.PlainText
                            color: Tokens.strong
                            font.pixelSize: 15
                        }
                    }
                }
            }
            Text {
                objectName: "go-live-why"
                width: parent.width
                visible: screen.model.showWhy
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: screen.model.whyText
                textFormat: Text.PlainText
                color: Tokens.strong
                font.pixelSize: 16
            }
            Text {
                width: parent.width
                visible: screen.model.showApplyBlock && screen.model.applied
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: screen.model.texts.applied
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: 15
            }
            Column {
                width: parent.width
                spacing: 12
                visible: screen.model.showApplyBlock && !screen.model.applied
                Text {
                    width: parent.width
                    visible: screen.model.declined
                    wrapMode: Text.Wrap
                    text: screen.model.texts.declined
                    textFormat: Text.PlainText
                    color: Tokens.strong
                    font.pixelSize: 13
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: screen.model.texts.applyHint
                    textFormat: Text.PlainText
                    color: Tokens.muted
                    font.pixelSize: 15
                }
                TextArea {
                    objectName: "go-live-note"
                    width: parent.width
                    height: Math.max(implicitHeight, 88)
                    wrapMode: TextEdit.Wrap
                    text: screen.model.note
                    onTextChanged: if (text !== screen.model.note) screen.model.note = text
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignRight
                    text: screen.model.note.length + "/500"
                    color: Tokens.muted
                    font.pixelSize: 12
                }
                Button {
                    objectName: "go-live-apply"
                    anchors.horizontalCenter: parent.horizontalCenter
                    enabled: !screen.model.busy
                    text: screen.model.texts.apply
                    onClicked: screen.model.tapApply()
                }
            }
        }
    }
}

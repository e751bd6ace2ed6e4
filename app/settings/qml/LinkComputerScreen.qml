import QtQuick
import QtQuick.Controls
import Varnok
import "qrc:/varnok/scanner"

// Scans a computer's link code and asks before linking it.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    objectName: "link-computer-screen"
    color: Tokens.page

    Column {
        id: head
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 12

        Button {
            objectName: "link-back"
            flat: true
            contentItem: Icon {
                name: "back"
                size: 24
                mirrored: screen.LayoutMirroring.enabled
            }
            onClicked: screen.model.back()
        }
        Label {
            width: parent.width
            text: screen.model.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Tokens.strong
        }
        Label {
            width: parent.width
            text: screen.model.hint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.muted
        }
        Label {
            objectName: "link-warning"
            width: parent.width
            text: screen.model.warning
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Tokens.danger
        }
    }

    CameraScanner {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: head.bottom
        anchors.bottom: errorText.top
        anchors.margins: 24
        scanner: screen.model.scanner

        BusyIndicator {
            objectName: "link-busy"
            anchors.centerIn: parent
            visible: screen.model.busy
            running: visible
        }
    }

    Label {
        id: errorText
        objectName: "link-error"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        text: screen.model.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Tokens.danger
    }

    Loader {
        anchors.fill: parent
        active: screen.model.confirmShown
        sourceComponent: Dialog {
            objectName: "link-confirm"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 440)
            modal: true
            visible: true
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            onRejected: screen.model.answerConfirm(false)

            contentItem: Column {
                spacing: 12
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: screen.model.confirmIcon
                    size: 40
                }
                Label {
                    width: parent.width
                    text: screen.model.confirmTitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: Tokens.strong
                }
                Label {
                    width: parent.width
                    text: screen.model.confirmBody
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Tokens.strong
                }
                Label {
                    width: parent.width
                    text: screen.model.historyNote
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Tokens.muted
                }
                Label {
                    width: parent.width
                    text: screen.model.warning
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Tokens.danger
                }
            }

            footer: DialogButtonBox {
                Button {
                    objectName: "link-cancel"
                    text: screen.model.cancelText
                    flat: true
                    onClicked: screen.model.answerConfirm(false)
                }
                Button {
                    objectName: "link-approve"
                    text: screen.model.approveText
                    highlighted: true
                    onClicked: screen.model.answerConfirm(true)
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.L10n

// A seat's one-time code as a QR code with its countdown. The code is never shown as text.
Dialog {
    id: dialog
    required property QtObject model
    signal finished()

    objectName: "seat-code-dialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    // A fixed width: the title's own width would otherwise loop with the content's.
    width: 320
    modal: true
    title: dialog.model.title
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: dialog.finished()

    contentItem: ColumnLayout {
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 8
        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 240
            implicitHeight: 240
            Text {
                objectName: "seat-code-error"
                anchors.fill: parent
                visible: dialog.model.state === "error"
                text: dialog.model.errorText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Tokens.danger
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: dialog.model.state === "making"
                running: visible
            }
            Text {
                objectName: "seat-code-expired"
                anchors.fill: parent
                visible: dialog.model.state === "expired"
                text: dialog.model.expiredText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Tokens.ink
            }
            Rectangle {
                anchors.fill: parent
                visible: dialog.model.state === "code"
                radius: 12
                color: "white"
                QrCodeItem {
                    objectName: "seat-qr"
                    anchors.fill: parent
                    anchors.margins: 10
                    tile: false
                    text: dialog.model.qrText
                    Accessible.role: Accessible.Graphic
                    Accessible.name: dialog.model.title
                }
            }
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            objectName: "seat-code-left"
            Layout.alignment: Qt.AlignHCenter
            visible: text !== ""
            text: dialog.model.leftText
            textFormat: Text.PlainText
            color: Tokens.strong
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.preferredWidth: 280
            text: dialog.model.steps
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Tokens.muted
            font.pixelSize: 12
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "seat-code-new"
            visible: dialog.model.canRenew
            text: dialog.model.renewText
            flat: true
            onClicked: dialog.model.make()
        }
        Button {
            objectName: "seat-code-done"
            text: dialog.model.doneText
            onClicked: dialog.close()
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"
import "qrc:/varnok/settings"

// The own QR code and invite link over a MyQrModel.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    AppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        backName: "my-qr-back"
        backTooltip: screen.model.backTooltip
        title: screen.model.title
        onBack: screen.back()
    }

    BusyIndicator {
        objectName: "my-qr-loading"
        anchors.centerIn: parent
        visible: screen.model.state === "loading"
        running: visible
    }
    Text {
        objectName: "my-qr-failed"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: screen.model.state === "failed"
        text: screen.model.failedText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Tokens.muted
    }

    ColumnLayout {
        objectName: "my-qr-needs-username"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: screen.model.state === "needsUsername"
        spacing: 16
        Icon { Layout.alignment: Qt.AlignHCenter; name: "qr"; size: 96; color: Tokens.muted }
        Text {
            Layout.fillWidth: true
            text: screen.model.needsUsernameText
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Tokens.strong
        }
        Button {
            objectName: "my-qr-choose-username"
            Layout.alignment: Qt.AlignHCenter
            highlighted: true
            text: screen.model.chooseText
            onClicked: screen.model.chooseUsername()
        }
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: screen.model.state === "code"
        contentHeight: column.implicitHeight + 48
        clip: true

        ColumnLayout {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 16

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 240 + 40
                height: 240 + 40
                radius: 24
                color: "white"
                QrCodeItem {
                    objectName: "my-qr-code"
                    x: 20
                    y: 20
                    width: 240
                    height: 240
                    tile: false
                    moduleColor: "#22113D"
                    text: screen.model.link
                    Accessible.role: Accessible.Graphic
                    Accessible.name: screen.model.codeLabel
                }
            }
            Text {
                objectName: "my-qr-handle"
                Layout.fillWidth: true
                text: screen.model.handle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                color: Tokens.strong
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: screen.model.hint
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Tokens.muted
            }
            Button {
                objectName: "my-qr-share"
                Layout.fillWidth: true
                highlighted: true
                icon.name: "share"
                text: screen.model.shareText
                onClicked: screen.model.share()
            }
            Button {
                objectName: "my-qr-copy"
                Layout.fillWidth: true
                flat: true
                icon.name: "link"
                text: screen.model.copyText
                onClicked: screen.model.copy()
            }
            Text {
                Layout.fillWidth: true
                text: screen.model.privacyText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: 12
            }
        }
    }

    UsernameDialogHost { holder: screen.model.usernameDialog }
}

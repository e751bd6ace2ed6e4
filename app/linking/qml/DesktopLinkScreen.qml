import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// Links this computer to an account on a phone: instructions beside (or above) the code.
Rectangle {
    id: screen
    required property QtObject model
    color: Tokens.page

    readonly property bool wide: model.sideBySide(width)

    GridLayout {
        anchors.centerIn: parent
        width: screen.model.contentWidth(screen.width)
        columns: screen.wide ? 2 : 1
        columnSpacing: 48
        rowSpacing: 48

        ColumnLayout {
            Layout.preferredWidth: 380
            Layout.maximumWidth: 380
            Layout.alignment: Qt.AlignVCenter
            spacing: 16

            Text {
                Layout.fillWidth: true
                text: screen.model.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.strong
                font.family: TextStyles.style("h1").family
                font.pixelSize: TextStyles.style("h1").size
                font.weight: TextStyles.style("h1").weight
                font.letterSpacing: TextStyles.style("h1").letterSpacing
                lineHeight: TextStyles.style("h1").lineHeight
            }
            Repeater {
                model: [screen.model.step1, screen.model.step2, screen.model.step3]
                RowLayout {
                    required property string modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 12
                    Rectangle {
                        Layout.preferredWidth: 26
                        Layout.preferredHeight: 26
                        radius: 13
                        color: Tokens.accentFill
                        Text {
                            anchors.centerIn: parent
                            text: index + 1
                            color: Tokens.onAccentFill
                            font.pixelSize: 13
                            font.weight: Font.Bold
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Tokens.strong
                        font.pixelSize: TextStyles.style("sub").size
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: screen.model.history
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: TextStyles.style("small").size
            }
            Text {
                Layout.fillWidth: true
                text: screen.model.noAccount
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.pixelSize: TextStyles.style("small").size
            }
            Button {
                objectName: "restore-retry"
                visible: screen.model.showRestoreRetry
                text: screen.model.tryAgain
                onClicked: screen.model.retry()
            }
        }

        Item {
            Layout.preferredWidth: 280
            Layout.preferredHeight: 280
            Layout.alignment: Qt.AlignHCenter | Qt.AlignVCenter

            QrCodeItem {
                objectName: "desktop-link-qr"
                anchors.fill: parent
                visible: screen.model.showQr
                text: screen.model.code
                Accessible.role: Accessible.Graphic
                Accessible.name: screen.model.step3
            }
            Column {
                objectName: "desktop-linking"
                anchors.centerIn: parent
                visible: screen.model.showLinking
                spacing: 16
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.model.linkingText
                    textFormat: Text.PlainText
                    color: Tokens.strong
                }
            }
            Column {
                anchors.centerIn: parent
                width: parent.width
                visible: screen.model.showTrouble
                spacing: 16
                Text {
                    objectName: "desktop-link-trouble"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: screen.model.troubleText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Tokens.danger
                }
                Button {
                    objectName: "desktop-link-retry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: screen.model.showLinkRetry
                    text: screen.model.tryAgain
                    onClicked: screen.model.retry()
                }
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: screen.model.showSpinner
                running: visible
            }
        }
    }
}

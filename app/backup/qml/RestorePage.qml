import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// Restoring chats from a backup: every text and every choice comes from the model.
Rectangle {
    id: page
    required property QtObject model
    color: Tokens.page

    Component.onCompleted: page.model.lookUp()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Label {
            text: page.model.title
            textFormat: Text.PlainText
            font.pixelSize: 22
            color: Tokens.ink
        }

        Label {
            visible: page.model.step === "choose"
            text: page.model.intro
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            color: Tokens.muted
        }

        Label {
            objectName: "restore-error"
            visible: page.model.hasError
                     && (page.model.step === "choose" || page.model.step === "secret")
            text: page.model.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            color: Tokens.danger
        }

        // choose
        ItemDelegate {
            objectName: "restore-server"
            visible: page.model.step === "choose"
            enabled: page.model.serverEnabled
            Layout.fillWidth: true
            contentItem: ColumnLayout {
                Label {
                    text: page.model.serverTitle
                    textFormat: Text.PlainText
                    color: Tokens.ink
                }
                Label {
                    objectName: "restore-server-subtitle"
                    text: page.model.serverSubtitle
                    textFormat: Text.PlainText
                    color: Tokens.muted
                }
            }
            onClicked: page.model.takeServer()
        }
        ItemDelegate {
            objectName: "restore-file"
            visible: page.model.step === "choose"
            text: page.model.fileTitle
            Layout.fillWidth: true
            onClicked: page.model.takeFile()
        }

        // fetching and working
        BusyIndicator {
            visible: page.model.step === "fetching"
                     || (page.model.step === "working" && !page.model.progressKnown)
            running: visible
        }
        ProgressBar {
            objectName: "restore-progress"
            visible: page.model.step === "working" && page.model.progressKnown
            value: page.model.progress
            Layout.fillWidth: true
        }
        Label {
            visible: page.model.step === "fetching" || page.model.step === "working"
            text: page.model.step === "fetching" ? page.model.fetchingText
                                                 : page.model.workingText
            textFormat: Text.PlainText
            color: Tokens.muted
        }

        // secret
        Label {
            visible: page.model.step === "secret"
            text: page.model.secretPrompt
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            color: Tokens.ink
        }
        TextField {
            id: secret
            objectName: "restore-secret"
            visible: page.model.step === "secret"
            placeholderText: page.model.secretLabel
            echoMode: page.model.secretIsCode ? TextInput.Normal : TextInput.Password
            passwordCharacter: "•"
            validator: page.model.secretIsCode ? digitsAndSpaces : null
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                              | (page.model.secretIsCode ? Qt.ImhDigitsOnly : Qt.ImhNone)
            Layout.fillWidth: true
            onAccepted: page.model.submit(text)
            RegularExpressionValidator {
                id: digitsAndSpaces
                regularExpression: /[0-9 ]*/
            }
        }
        Button {
            objectName: "restore-go"
            visible: page.model.step === "secret"
            text: page.model.goLabel
            onClicked: page.model.submit(secret.text)
        }

        // done
        Label {
            objectName: "restore-done"
            visible: page.model.step === "done"
            text: page.model.doneText
            textFormat: Text.PlainText
            color: Tokens.ink
        }
        Button {
            objectName: "restore-finish"
            visible: page.model.step === "done"
            highlighted: true
            text: page.model.doneLabel
            onClicked: page.model.finish()
        }

        Button {
            objectName: "restore-skip"
            visible: page.model.step === "choose" || page.model.step === "secret"
            flat: true
            text: page.model.skipLabel
            onClicked: page.model.finish()
        }

        Item { Layout.fillHeight: true }
    }

    Component.onDestruction: secret.text = ""
}

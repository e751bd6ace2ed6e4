import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// Starting a chat: search the people you know, or look someone up by their exact username.
Rectangle {
    id: screen
    required property QtObject model
    signal newGroup()
    signal findGroups()
    signal usernameSheetRequested()
    signal back()
    color: Tokens.page

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 8
            ToolButton {
                objectName: "new-chat-back"
                icon.name: "back"
                ToolTip.text: screen.model.backTooltip
                ToolTip.visible: hovered
                Accessible.name: screen.model.backTooltip
                onClicked: screen.back()
            }
            Column {
                Layout.fillWidth: true
                Text {
                    text: screen.model.title
                    textFormat: Text.PlainText
                    color: Tokens.strong
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }
                Text {
                    text: screen.model.subtitle
                    textFormat: Text.PlainText
                    color: Tokens.muted
                }
            }
        }

        TextField {
            objectName: "new-chat-search"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            placeholderText: screen.model.searchHint
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onTextChanged: screen.model.setQuery(text)
        }
        Text {
            objectName: "new-chat-error"
            Layout.leftMargin: 16
            visible: screen.model.error.length > 0
            text: screen.model.error
            textFormat: Text.PlainText
            color: Tokens.danger
        }

        ItemDelegate {
            objectName: "new-group"
            Layout.fillWidth: true
            leftPadding: 16
            rightPadding: 16
            visible: screen.model.newGroupVisible
            text: screen.model.newGroupText
            onClicked: screen.newGroup()
        }
        ItemDelegate {
            objectName: "find-open-groups"
            Layout.fillWidth: true
            visible: screen.model.findGroupsVisible
            onClicked: screen.findGroups()
        }
        ItemDelegate {
            objectName: "find-contacts"
            Layout.fillWidth: true
            leftPadding: 16
            rightPadding: 16
            visible: screen.model.findContactsVisible
            enabled: !screen.model.finding
            text: screen.model.findContactsTitle
            onClicked: screen.model.findContacts()
        }
        ItemDelegate {
            objectName: "find-by-username"
            Layout.fillWidth: true
            leftPadding: 16
            rightPadding: 16
            visible: screen.model.findByUsernameVisible
            text: screen.model.findByUsernameText + "\n" + screen.model.findByUsernameHint
            onClicked: screen.usernameSheetRequested()
        }
        ItemDelegate {
            objectName: "username-lookup"
            Layout.fillWidth: true
            leftPadding: 16
            rightPadding: 16
            visible: screen.model.lookupVisible
            enabled: !screen.model.lookingUp
            text: screen.model.lookupText
            onClicked: screen.model.lookUp()
            BusyIndicator {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                height: parent.height * 0.6
                visible: screen.model.lookingUp
                running: visible
            }
        }

        Text {
            Layout.margins: 16
            text: screen.model.header
            textFormat: Text.PlainText
            color: Tokens.muted
            font.pixelSize: 12
            font.weight: Font.Bold
        }
        Text {
            Layout.fillWidth: true
            Layout.margins: 16
            visible: screen.model.emptyText.length > 0
            text: screen.model.emptyText
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Tokens.muted
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: screen.model.people
            delegate: PersonTile {
                required property var modelData
                width: ListView.view.width
                person: modelData
                onTapped: screen.model.openPerson(modelData.accountId)
            }
        }
    }

    Dialog {
        id: findContactsDialog
        objectName: "find-contacts-dialog"
        width: 440
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: screen.model.findContactsTitle
        contentItem: Label {
            text: screen.model.findContactsBody
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "find-contacts-not-now"
                text: screen.model.notNowText
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "find-contacts-allow"
                text: screen.model.allowText
                highlighted: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: screen.model.allowFindContacts()
    }
    Connections {
        target: screen.model
        function onFindContactsAsked() { findContactsDialog.open() }
    }
}

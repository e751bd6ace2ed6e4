import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// Picking the members of a new group, then its name.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    signal usernameSheetRequested()
    color: Tokens.page

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 8
            ToolButton {
                objectName: "new-group-back"
                icon.name: "back"
                ToolTip.text: screen.model.backTooltip
                ToolTip.visible: hovered
                Accessible.name: screen.model.backTooltip
                onClicked: screen.back()
            }
            Column {
                Layout.fillWidth: true
                Text {
                    objectName: "new-group-title"
                    text: screen.model.title
                    textFormat: Text.PlainText
                    color: Tokens.strong
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "new-group-count"
                    text: screen.model.subtitle
                    textFormat: Text.PlainText
                    color: Tokens.muted
                }
            }
        }

        ListView {
            objectName: "new-group-selected"
            Layout.fillWidth: true
            Layout.preferredHeight: 92
            visible: screen.model.stripVisible
            orientation: ListView.Horizontal
            spacing: 8
            leftMargin: 16
            clip: true
            model: screen.model.selected
            delegate: Item {
                required property var modelData
                objectName: "selected-" + modelData.accountId
                width: 64
                height: 92
                Accessible.name: modelData.removeLabel
                Avatar {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 6
                    size: 48
                    initials: modelData.initials
                    fill: modelData.fill
                    photo: modelData.photo
                    Rectangle {
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        width: 18
                        height: 18
                        radius: 9
                        color: Tokens.muted
                        Icon {
                            anchors.centerIn: parent
                            name: "close"
                            size: 14
                            color: Tokens.surface
                        }
                    }
                }
                Text {
                    y: 60
                    width: 64
                    text: modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                    color: Tokens.strong
                    font.pixelSize: 12
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: screen.model.toggle(modelData.accountId)
                }
            }
        }

        TextField {
            objectName: "new-group-search"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            placeholderText: screen.model.searchHint
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onTextChanged: screen.model.setQuery(text)
        }
        ItemDelegate {
            objectName: "add-by-username"
            Layout.fillWidth: true
            leftPadding: 16
            rightPadding: 16
            visible: screen.model.addByUsernameVisible
            text: screen.model.addByUsernameText
            onClicked: screen.usernameSheetRequested()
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
                checkable: true
                checked: modelData.checked
                onTapped: screen.model.toggle(modelData.accountId)
            }
        }
    }

    RoundButton {
        objectName: "new-group-next"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        visible: screen.model.nextVisible
        enabled: screen.model.nextEnabled
        text: screen.model.nextText + "  " + screen.model.nextArrow
        padding: 16
        onClicked: screen.model.next()
    }

    Connections {
        target: screen.model
        function onNameDialogAsked() {
            nameField.text = ""
            nameDialog.open()
        }
    }

    Dialog {
        id: nameDialog
        objectName: "group-name-dialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 440
        modal: true
        title: screen.model.title
        onOpened: nameField.forceActiveFocus()
        contentItem: ColumnLayout {
            spacing: 4
            Label { text: screen.model.nameLabel }
            TextField {
                id: nameField
                objectName: "group-name-field"
                Layout.fillWidth: true
                placeholderText: screen.model.nameHint
                maximumLength: screen.model.nameLimit
                onTextChanged: screen.model.setName(text)
            }
            Label {
                Layout.fillWidth: true
                text: screen.model.nameNote
                wrapMode: Text.WordWrap
                color: Tokens.muted
                font.pixelSize: 12
            }
        }
        footer: DialogButtonBox {
            Button {
                text: screen.model.cancelText
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "group-create"
                text: screen.model.createText
                highlighted: true
                enabled: screen.model.createEnabled
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: screen.model.create()
    }
}

import QtQuick
import QtQuick.Controls
import Varnok

// What the identity server knows of the account: the username, the id, three facts and the
// deletion of the account.
SettingsPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backLabel

    component InfoRow: Item {
        id: info
        property string label
        property string value
        width: parent ? parent.width : 0
        implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight) + 28
        Text {
            id: labelText
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width / 2
            text: info.label
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Tokens.muted
            font.pixelSize: 15
        }
        Text {
            id: valueText
            anchors.right: parent.right
            anchors.left: labelText.right
            anchors.verticalCenter: parent.verticalCenter
            text: info.value
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
            color: Tokens.strong
            font.pixelSize: 15
            font.weight: Font.Medium
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Tokens.line
        }
    }

    Item {
        width: parent.width
        height: 120
        visible: page.model.state === "loading"
        BusyIndicator { anchors.centerIn: parent; running: parent.visible }
    }

    Column {
        width: parent.width
        spacing: 8
        visible: page.model.state === "failed"
        topPadding: 48
        Label {
            width: parent.width
            text: page.model.labels.loadFailed
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Tokens.muted
        }
        Button {
            objectName: "account-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            text: page.model.labels.retry
            onClicked: page.model.retry()
        }
    }

    Column {
        width: parent.width
        visible: page.model.state === "loaded"
        leftPadding: 8
        rightPadding: 8

        // The username: a tap opens its dialog.
        Item {
            objectName: "username-row"
            width: parent.width - 16
            implicitHeight: Math.max(userLabel.implicitHeight, userValue.implicitHeight) + 28
            Accessible.role: Accessible.Button
            Accessible.name: page.model.labels.username
            Text {
                id: userLabel
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: page.model.labels.username
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: 15
            }
            Text {
                id: userValue
                anchors.left: userLabel.right
                anchors.right: chevron.left
                anchors.leftMargin: 12
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: page.model.usernameValue
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
                color: page.model.hasUsername ? Tokens.strong : Tokens.ink
                font.pixelSize: 15
                font.weight: Font.Medium
            }
            Icon {
                id: chevron
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron-end"
                size: 20
                mirrored: page.LayoutMirroring.enabled
                color: Tokens.muted
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Tokens.line
            }
            TapHandler { onTapped: page.model.editUsername() }
        }

        // The account id, selectable, and its copy button.
        Item {
            width: parent.width - 16
            implicitHeight: idColumn.implicitHeight + 16
            Column {
                id: idColumn
                anchors.left: parent.left
                anchors.right: copy.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: page.model.labels.accountId
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    color: Tokens.muted
                    font.pixelSize: 15
                }
                TextEdit {
                    objectName: "account-id"
                    width: parent.width
                    text: page.model.accountId
                    textFormat: TextEdit.PlainText
                    horizontalAlignment: TextEdit.AlignLeft
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    color: Tokens.strong
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
            }
            ToolButton {
                id: copy
                objectName: "account-id-copy"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: page.model.labels.copyAccountId
                ToolTip.visible: hovered
                ToolTip.text: page.model.labels.copyAccountId
                contentItem: Icon { name: "copy"; size: 22; color: Tokens.ink }
                onClicked: page.model.copyAccountId()
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Tokens.line
            }
        }

        InfoRow {
            objectName: "account-age"
            width: parent.width - 16
            label: page.model.labels.ageGroup
            value: page.model.ageGroup
        }
        InfoRow {
            objectName: "account-country"
            width: parent.width - 16
            label: page.model.labels.country
            value: page.model.country
        }
        InfoRow {
            objectName: "account-email"
            width: parent.width - 16
            label: page.model.labels.email
            value: page.model.email
        }

        Item { width: 1; height: 24; visible: page.model.canDelete }
        Item {
            objectName: "delete-account"
            visible: page.model.canDelete
            width: parent.width - 16
            height: 52
            Accessible.role: Accessible.Button
            Accessible.name: page.model.labels.deleteAccount
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 14
                Icon { name: "delete"; size: 22; color: Tokens.destructive }
                Text {
                    text: page.model.labels.deleteAccount
                    textFormat: Text.PlainText
                    color: Tokens.destructive
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }
            TapHandler { onTapped: page.model.askDelete() }
        }
    }

    // The question before the account goes.
    Dialog {
        objectName: "delete-account-dialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 440, 440)
        modal: true
        visible: page.model.deleteAsked
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onRejected: page.model.answerDelete(false)
        contentItem: Column {
            spacing: 12
            Label {
                width: parent.width
                text: page.model.labels.deleteTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Tokens.strong
            }
            Label {
                width: parent.width
                text: page.model.labels.deleteBody
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Tokens.strong
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "delete-account-cancel"
                text: page.model.labels.cancel
                flat: true
                onClicked: page.model.answerDelete(false)
            }
            Button {
                objectName: "delete-account-confirm"
                text: page.model.labels.deleteConfirm
                highlighted: true
                destructive: true
                onClicked: page.model.answerDelete(true)
            }
        }
    }

    UsernameDialogHost { holder: page.model.usernameDialog }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The acting profile's audience settings: private, blocked words, who may comment, downloads.
// What is checked and enabled is the screen model's.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    Component.onCompleted: page.model.start()
    Component.onDestruction: page.model.close()

    BusyIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: !page.model.loaded
        running: visible
    }

    Column {
        width: parent.width
        spacing: 8
        visible: page.model.loaded

        RowLayout {
            width: parent.width
            Icon { name: "lock"; size: 22; color: Tokens.muted }
            Column {
                Layout.fillWidth: true
                Text { width: parent.width; text: page.model.privateText; color: Tokens.strong }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: page.model.privateHint
                    color: Tokens.muted
                    font.pixelSize: 12
                }
            }
            Switch {
                objectName: "settings-private"
                checked: page.model.privateOn
                onToggled: page.model.switchPrivate(checked)
            }
        }
        Rectangle { width: parent.width; height: 1; color: Tokens.line }
        ItemDelegate {
            objectName: "blocked-words"
            width: parent.width
            onClicked: page.model.openBlockedWords()
            contentItem: RowLayout {
                Icon { name: "block"; size: 22; color: Tokens.muted }
                Column {
                    Layout.fillWidth: true
                    Text { text: page.model.blockedText; color: Tokens.strong }
                    Text { text: page.model.blockedHint; color: Tokens.muted; font.pixelSize: 12 }
                }
                Icon { name: "chevron-end"; size: 20; color: Tokens.muted; mirrored: page.LayoutMirroring.enabled }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Tokens.line }
        Text { text: page.model.commentsTitle; color: Tokens.strong; font.weight: Font.DemiBold }
        Repeater {
            model: page.model.commentChoices
            delegate: RadioButton {
                required property var modelData
                objectName: modelData.key
                text: modelData.label
                checked: modelData.checked
                onClicked: page.model.chooseComments(modelData.value)
            }
        }
        Rectangle { width: parent.width; height: 1; color: Tokens.line }
        RowLayout {
            width: parent.width
            Column {
                Layout.fillWidth: true
                Text { width: parent.width; text: page.model.downloadText; color: Tokens.strong }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: page.model.downloadHint
                    color: Tokens.muted
                    font.pixelSize: 12
                }
            }
            Switch {
                objectName: "settings-download"
                enabled: page.model.downloadEnabled
                checked: page.model.downloadOn
                onToggled: page.model.switchDownload(checked)
            }
        }
    }
}

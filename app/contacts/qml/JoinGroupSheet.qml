import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The join sheet of a group over its JoinGroupSheetModel: a spinner while the preview loads,
// then the group and the join button.
Popup {
    id: sheet
    required property QtObject model
    objectName: "join-group-sheet"
    parent: Overlay.overlay
    width: parent ? parent.width : 0
    height: column.implicitHeight + topPadding + bottomPadding
    y: parent ? parent.height - height : 0
    modal: true
    padding: 24
    background: Rectangle { color: Tokens.page; radius: 16 }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 12

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: sheet.model.loading
            running: visible
        }
        GroupAvatar {
            Layout.alignment: Qt.AlignHCenter
            visible: !sheet.model.loading
            size: 72
        }
        Text {
            objectName: "join-group-title"
            Layout.fillWidth: true
            visible: !sheet.model.loading
            text: sheet.model.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Tokens.strong
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        Text {
            objectName: "join-group-members"
            Layout.fillWidth: true
            visible: !sheet.model.loading
            text: sheet.model.membersLine
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Tokens.muted
        }
        Text {
            objectName: "join-group-about"
            Layout.fillWidth: true
            visible: !sheet.model.loading && sheet.model.about.length > 0
            text: sheet.model.about
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Tokens.strong
        }
        Text {
            Layout.fillWidth: true
            visible: !sheet.model.loading
            text: sheet.model.note
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Tokens.muted
            font.pixelSize: 12
        }
        Button {
            objectName: "join-group"
            Layout.fillWidth: true
            visible: !sheet.model.loading
            highlighted: true
            enabled: sheet.model.joinEnabled
            text: sheet.model.joinText
            onClicked: sheet.model.join()
        }
    }

    Connections {
        target: sheet.model
        function onFinished() { sheet.close() }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/chat"

// The people waiting to join a group, over their JoinRequestsModel.
Rectangle {
    id: screen
    required property QtObject model
    signal back()
    color: Tokens.page

    AppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        backName: "join-requests-back"
        backTooltip: screen.model.backTooltip
        title: screen.model.title
        onBack: screen.back()
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: screen.model.loading
        running: visible
    }
    Text {
        objectName: "no-join-requests"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: screen.model.showEmpty
        text: screen.model.emptyText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Tokens.muted
    }

    ListView {
        id: list
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: screen.model
        delegate: Item {
            id: row
            required property string accountId
            required property string name
            objectName: "join-request-" + accountId
            width: list.width
            height: 64
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    text: row.name
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    color: Tokens.strong
                    font.pixelSize: 16
                }
                Button {
                    objectName: "decline-" + row.accountId
                    flat: true
                    text: screen.model.declineText
                    onClicked: screen.model.answer(row.accountId, false)
                }
                Button {
                    objectName: "approve-" + row.accountId
                    highlighted: true
                    text: screen.model.approveText
                    onClicked: screen.model.answer(row.accountId, true)
                }
            }
        }
    }
}

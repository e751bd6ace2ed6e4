import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The pending follow requests, each with its requester and the two answers. What shows is the
// screen model's.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    Component.onCompleted: page.model.start()
    Component.onDestruction: page.model.close()

    BusyIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: page.model.state === "loading"
        running: visible
    }
    Text {
        width: parent.width
        visible: page.model.state === "failed" || page.model.empty
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: page.model.state === "failed" ? page.model.loadFailedText : page.model.emptyText
        color: Tokens.muted
    }
    Repeater {
        model: page.model.rows
        delegate: Item {
            id: row
            required property var modelData
            objectName: modelData.key
            width: parent.width
            height: 56
            Rectangle {
                id: avatar
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                radius: 20
                clip: true
                color: Tokens.surface
                Icon {
                    anchors.centerIn: parent
                    visible: !row.modelData.known
                    name: "profile"
                    size: 22
                    color: Tokens.muted
                }
                Text {
                    anchors.centerIn: parent
                    visible: row.modelData.known && picture.status !== Image.Ready
                    text: row.modelData.initials
                    textFormat: Text.PlainText
                    color: Tokens.strong
                }
                Image {
                    id: picture
                    anchors.fill: parent
                    fillMode: Image.PreserveAspectCrop
                    source: row.modelData.photo
                }
            }
            Column {
                anchors.left: avatar.right
                anchors.leftMargin: 12
                anchors.right: answers.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                // Full-width rows and explicit alignment: a column places its items at its
                // left edge even when mirrored, and Latin names would keep to the left.
                Row {
                    width: parent.width
                    spacing: 4
                    Text {
                        width: Math.min(implicitWidth, parent.width - 18)
                        horizontalAlignment: Text.AlignLeft
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Tokens.strong
                    }
                    Icon {
                        visible: row.modelData.verified
                        name: "check"
                        size: 14
                        color: Tokens.ink
                    }
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignLeft
                    visible: row.modelData.handle !== ""
                    text: row.modelData.handle
                    textFormat: Text.PlainText
                    color: Tokens.muted
                    font.pixelSize: 12
                }
            }
            Row {
                id: answers
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Button {
                    objectName: row.modelData.declineKey
                    flat: true
                    text: page.model.declineText
                    onClicked: page.model.answerNow(row.modelData.id, false)
                }
                Button {
                    objectName: row.modelData.approveKey
                    highlighted: true
                    text: page.model.approveText
                    onClicked: page.model.answerNow(row.modelData.id, true)
                }
            }
        }
    }
}

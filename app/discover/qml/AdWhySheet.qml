import QtQuick
import QtQuick.Controls
import Varnok

// Why this ad shows: the advertiser, who paid, the matched contexts, whether private data was
// used and the advertiser's note, once the answer came.
Rectangle {
    id: sheet
    required property QtObject model
    objectName: "ad-why-sheet"
    implicitHeight: column.implicitHeight + 40
    color: Tokens.surface
    radius: 16

    Column {
        id: column
        x: 20
        y: 20
        width: sheet.width - 40
        spacing: 10

        Text {
            width: parent.width
            text: sheet.model.title
            wrapMode: Text.Wrap
            color: Tokens.strong
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: sheet.model.state === "running"
            running: visible
        }
        Text {
            objectName: "ad-why-failed"
            width: parent.width
            visible: sheet.model.state === "failed"
            text: sheet.model.failedText
            wrapMode: Text.Wrap
            color: Tokens.muted
        }
        Column {
            width: parent.width
            visible: sheet.model.state === "answered"
            spacing: 10
            Text {
                objectName: "ad-why-advertiser"
                width: parent.width
                text: sheet.model.advertiser
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.strong
            }
            Text {
                objectName: "ad-why-paid"
                width: parent.width
                visible: text.length > 0
                text: sheet.model.paidBy
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.strong
            }
            Column {
                objectName: "ad-why-matched"
                width: parent.width
                visible: sheet.model.matchedShown
                spacing: 4
                Text {
                    width: parent.width
                    text: sheet.model.matchedTitle
                    wrapMode: Text.Wrap
                    color: Tokens.strong
                    font.weight: Font.DemiBold
                }
                Repeater {
                    model: sheet.model.matched
                    delegate: Text {
                        required property string modelData
                        width: parent.width
                        text: modelData
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        color: Tokens.muted
                    }
                }
            }
            Text {
                objectName: "ad-why-private"
                width: parent.width
                visible: sheet.model.privateShown
                text: sheet.model.privateText
                wrapMode: Text.Wrap
                color: Tokens.muted
            }
            Text {
                objectName: "ad-why-note"
                width: parent.width
                visible: text.length > 0
                text: sheet.model.note
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Tokens.muted
                font.italic: true
            }
        }
        Button {
            anchors.right: parent.right
            flat: true
            text: sheet.model.closeText
            onClicked: sheet.model.dismiss()
        }
    }
}

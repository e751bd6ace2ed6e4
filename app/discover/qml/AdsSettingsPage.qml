import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// How ads are chosen, the information link, and the blocked businesses with Unblock. It loads
// when shown and on every pull.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    pullable: true
    onPulled: page.model.reload()
    Component.onCompleted: page.model.reload()
    Component.onDestruction: page.model.close()

    Text {
        width: parent.width
        text: page.model.intro
        wrapMode: Text.Wrap
        color: Tokens.strong
    }
    Text {
        objectName: "ads-learn-more"
        width: parent.width
        text: page.model.learnMore
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        color: Tokens.accentFill
        Accessible.role: Accessible.Link
        TapHandler { onTapped: page.model.openLearnMore() }
    }
    Text {
        width: parent.width
        topPadding: 12
        text: page.model.blockedTitle
        color: Tokens.strong
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }
    BusyIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: page.model.state === "loading"
        running: visible
    }
    Button {
        objectName: "ads-retry"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: page.model.state === "failed"
        flat: true
        text: page.model.failedText
        onClicked: page.model.reload()
    }
    Text {
        objectName: "ads-empty"
        width: parent.width
        visible: page.model.state === "empty"
        text: page.model.emptyText
        wrapMode: Text.Wrap
        color: Tokens.muted
    }
    Repeater {
        model: page.model.state === "list" ? page.model.rows : []
        delegate: RowLayout {
            id: row
            required property var modelData
            objectName: row.modelData.key
            width: parent ? parent.width : 0
            spacing: 12
            Column {
                Layout.fillWidth: true
                Text {
                    width: parent.width
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    // The start side of the layout, mirrored in right-to-left languages.
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    color: Tokens.strong
                }
                Text {
                    width: parent.width
                    visible: text.length > 0
                    text: row.modelData.handle
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    color: Tokens.muted
                    font.pixelSize: 12
                }
            }
            Button {
                objectName: row.modelData.unblockKey
                flat: true
                text: page.model.unblockText
                onClicked: page.model.unblockNow(row.modelData.id)
            }
        }
    }
}

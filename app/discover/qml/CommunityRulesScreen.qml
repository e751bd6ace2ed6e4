import QtQuick
import QtQuick.Controls
import Varnok

// The community rules as the server publishes them: the intro, three sections, the user's
// rights and the version as sent.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    Component.onCompleted: page.model.start(Qt.locale().name)
    Component.onDestruction: page.model.close()

    BusyIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: page.model.state === "loading"
        running: visible
    }
    Text {
        objectName: "rules-failed"
        width: parent.width
        visible: page.model.state === "failed"
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: page.model.loadFailedText
        color: Tokens.muted
    }

    Column {
        width: parent.width
        visible: page.model.state === "answered"
        spacing: 20
        Text {
            objectName: "rules-intro"
            width: parent.width
            text: page.model.intro
            wrapMode: Text.Wrap
            color: Tokens.strong
        }
        RulesSection {
            objectName: "rules-ban"
            width: parent.width
            heading: page.model.banTitle
            rules: page.model.banRules
        }
        RulesSection {
            objectName: "rules-restricted"
            width: parent.width
            heading: page.model.restrictedTitle
            rules: page.model.restrictedRules
        }
        RulesSection {
            objectName: "rules-grey"
            width: parent.width
            heading: page.model.greyTitle
            rules: page.model.greyZones
        }
        Column {
            width: parent.width
            spacing: 4
            Text {
                width: parent.width
                text: page.model.rightsTitle
                wrapMode: Text.Wrap
                color: Tokens.strong
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                text: page.model.rightsText
                wrapMode: Text.Wrap
                color: Tokens.muted
            }
        }
        Text {
            objectName: "rules-version"
            width: parent.width
            text: page.model.version
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            color: Tokens.muted
            font.pixelSize: 12
        }
    }
}

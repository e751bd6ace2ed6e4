import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok

// The sponsored card on top of search results: the thumbnail with its flag, the advertiser,
// the caption, the ad button and the options.
Rectangle {
    id: card
    required property QtObject model
    objectName: "ad-search-card"
    visible: card.model.shown
    implicitHeight: visible ? content.implicitHeight + 24 : 0
    radius: 12
    color: Tokens.surface
    border.color: Tokens.line

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Rectangle {
            objectName: "ad-thumb"
            Layout.preferredWidth: 96
            Layout.preferredHeight: 128
            Layout.alignment: Qt.AlignTop
            radius: 8
            clip: true
            color: Tokens.mediaBackdrop
            Image {
                anchors.fill: parent
                source: card.model.picture
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: false
            }
            SponsoredLabel {
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.margins: 6
                text: card.model.sponsoredText
            }
            TapHandler {
                onTapped: card.model.openThumbnail()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                Row {
                    objectName: "ad-advertiser"
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.model.advertiserName
                        textFormat: Text.PlainText
                        color: Tokens.strong
                        font.weight: Font.DemiBold
                    }
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: card.model.verified
                        name: "check"
                        size: 16
                        color: Tokens.strong
                    }
                    TapHandler {
                        onTapped: card.model.advertiserPressed()
                    }
                }
                ToolButton {
                    objectName: "ad-more"
                    Accessible.name: card.model.optionsTooltip
                    ToolTip.text: card.model.optionsTooltip
                    ToolTip.visible: hovered
                    onClicked: card.model.optionsPressed()
                    contentItem: Icon {
                        name: "more"
                        size: 22
                        color: Tokens.muted
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                visible: text.length > 0
                text: card.model.caption
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: Tokens.strong
            }
            AdButton {
                Layout.fillWidth: true
                iconName: card.model.buttonIcon
                text: card.model.buttonLabel
                onClicked: card.model.buttonPressed()
            }
        }
    }
}

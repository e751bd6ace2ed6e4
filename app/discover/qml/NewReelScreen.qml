import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/creator"
import "qrc:/varnok/profiles_public"

// The new-reel form: the cover box, the video's cover and texts, the caption and choices, the
// notices, the progress of a publish and Publish. What shows and what is enabled is the model's.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    Component.onCompleted: {
        page.model.attach(page)
        page.model.start()
    }
    Component.onDestruction: page.model.close()

    barActions: [
        Button {
            objectName: "reel-save-draft"
            flat: true
            visible: page.model.saveDraftShown
            enabled: !page.model.busy
            text: page.model.saveDraftText
            onClicked: page.model.saveDraft()
        }
    ]

    component Notice: Rectangle {
        property alias text: noticeText.text
        width: parent.width
        implicitHeight: noticeText.implicitHeight + 20
        radius: 10
        color: Tokens.surface
        Text {
            id: noticeText
            x: 12
            y: 10
            width: parent.width - 24
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: Tokens.strong
            font.pixelSize: 12
        }
    }

    Rectangle {
        id: coverBox
        objectName: "reel-cover-box"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 160
        height: 284
        radius: 14
        clip: true
        color: Tokens.mediaBackdrop
        Image {
            objectName: "reel-cover"
            anchors.fill: parent
            visible: page.model.coverSource !== ""
            fillMode: Image.PreserveAspectCrop
            source: page.model.coverSource
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 16
            spacing: 8
            visible: page.model.coverSource === ""
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: page.model.preparing
                running: visible
            }
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !page.model.preparing
                name: "video"
                size: 36
                color: Tokens.onMedia
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.model.preparing ? page.model.preparingText : page.model.pickVideoText
                color: Tokens.onMedia
            }
        }
        Rectangle {
            objectName: "reel-photo-count"
            visible: page.model.photoChip > 0
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            width: chipRow.implicitWidth + 12
            height: 26
            radius: 13
            color: "#99000000"
            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 4
                Icon { name: "photos"; size: 16; color: "white" }
                Text { text: page.model.photoChip; color: "white"; font.pixelSize: 12 }
            }
        }
        MouseArea {
            anchors.fill: parent
            enabled: !page.model.busy
            cursorShape: Qt.PointingHandCursor
            onClicked: page.model.tapCover()
        }
    }

    RowLayout {
        width: parent.width
        visible: page.model.videoButtonsShown
        spacing: 8
        Button {
            objectName: "reel-choose-cover"
            Layout.fillWidth: true
            enabled: !page.model.busy
            icon.name: "add-photo"
            text: page.model.chooseCoverText
            onClicked: page.model.pickCover()
        }
        Button {
            objectName: "reel-texts"
            Layout.fillWidth: true
            enabled: !page.model.busy
            icon.name: "edit"
            text: page.model.textsText
            onClicked: page.model.editTexts()
        }
    }

    Button {
        objectName: "reel-pick-photos"
        width: parent.width
        visible: page.model.photosShown
        enabled: !page.model.busy
        icon.name: "photos"
        text: page.model.pickPhotosText
        onClicked: page.model.choosePhotos()
    }

    Column {
        width: parent.width
        spacing: 4
        Text { width: parent.width; text: page.model.captionLabel; color: Tokens.muted; font.pixelSize: 12 }
        TextArea {
            objectName: "reel-caption"
            width: parent.width
            height: Math.min(implicitHeight, 3 * font.pixelSize * 1.4 + topPadding + bottomPadding)
            enabled: !page.model.busy
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            text: page.model.caption
            onTextChanged: {
                page.model.setCaption(text)
                if (text !== page.model.caption)
                    text = page.model.caption
            }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignRight
            text: page.model.captionCounter
            color: Tokens.muted
            font.pixelSize: 11
        }
    }

    Column {
        width: parent.width
        spacing: 4
        Text { width: parent.width; text: page.model.categoryText; color: Tokens.muted; font.pixelSize: 12 }
        ComboBox {
            objectName: "reel-category"
            width: parent.width
            enabled: !page.model.busy
            model: page.model.categoryLabels
            currentIndex: page.model.categoryIndex
            onActivated: function(index) { page.model.setCategory(index) }
        }
    }

    Text {
        width: parent.width
        text: page.model.audienceTitle
        color: Tokens.strong
        font.weight: Font.DemiBold
    }
    RadioButton {
        objectName: "audience-everyone"
        width: parent.width
        checked: page.model.audience === "everyone"
        enabled: !page.model.busy
        text: page.model.everyoneText
        onClicked: page.model.setAudience("everyone")
        contentItem: Column {
            leftPadding: parent.indicator.width + parent.spacing
            Text { text: page.model.everyoneText; color: Tokens.strong }
            Text { text: page.model.everyoneHint; color: Tokens.muted; font.pixelSize: 12 }
        }
    }
    RadioButton {
        objectName: "audience-contacts"
        checked: page.model.audience === "contacts"
        enabled: !page.model.busy
        text: page.model.contactsText
        onClicked: page.model.setAudience("contacts")
    }
    Notice {
        objectName: "contacts-warning"
        visible: page.model.contactsWarningShown
        text: page.model.contactsWarning
    }

    RowLayout {
        width: parent.width
        spacing: 8
        Icon { name: "timer"; size: 22; color: Tokens.muted }
        Text {
            Layout.fillWidth: true
            text: page.model.expiresTitle
            color: Tokens.strong
        }
        ComboBox {
            objectName: "expires"
            enabled: !page.model.busy
            model: page.model.expiryLabels
            currentIndex: page.model.expiryIndex
            onActivated: function(index) { page.model.setExpiry(index) }
        }
    }

    Switch {
        objectName: "allow-comments"
        width: parent.width
        enabled: !page.model.busy
        checked: page.model.comments
        text: page.model.allowCommentsText
        onToggled: page.model.setComments(checked)
    }
    Column {
        width: parent.width
        Switch {
            objectName: "allow-likes"
            width: parent.width
            enabled: !page.model.busy
            checked: page.model.likes
            text: page.model.allowLikesText
            onToggled: page.model.setLikes(checked)
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: page.model.choicesHint
            color: Tokens.muted
            font.pixelSize: 12
        }
    }

    ScheduleTile {
        width: parent.width
        model: page.model.schedule
    }

    Notice {
        objectName: "reel-public-notice"
        visible: page.model.publicNoticeShown
        text: page.model.publicNotice
    }

    Button {
        objectName: "reel-read-rules"
        flat: true
        text: page.model.readRulesText
        onClicked: page.model.readRules()
    }

    Text {
        objectName: "reel-error"
        width: parent.width
        visible: page.model.errorText !== ""
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: page.model.errorText
        color: Tokens.danger
    }

    Column {
        width: parent.width
        spacing: 4
        visible: page.model.progressShown
        ProgressBar {
            objectName: "reel-progress"
            width: parent.width
            value: page.model.progress
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.model.uploadingText
            color: Tokens.muted
        }
    }

    ActingAsLine {
        width: parent.width
        acting: page.model.actingAs
    }

    Button {
        objectName: "reel-publish"
        width: parent.width
        highlighted: true
        enabled: page.model.publishEnabled
        text: page.model.publishText
        onClicked: page.model.publish()
    }
}

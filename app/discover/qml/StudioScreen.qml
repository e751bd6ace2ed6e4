import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import "qrc:/varnok/creator"
import "qrc:/varnok/profiles_public"

// The creator studio: the profile card, the sections other areas place under it, the drafts
// row, the creator tools row, the own reels with their review lines and menus, the studio menu
// and the upload button. What shows is the studio model's.
DiscoverPage {
    id: page
    required property QtObject model
    // The tab that embeds the studio puts its own buttons before the menu.
    property Component extraActions: null
    title: page.model.title
    backLabel: page.model.backText
    pullable: true
    onPulled: page.model.pulled()
    Component.onCompleted: {
        page.model.attach(page)
        page.model.start()
    }
    Component.onDestruction: page.model.close()

    barActions: [
        Loader {
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            active: page.extraActions !== null
            sourceComponent: page.extraActions
        },
        ToolButton {
            id: menuButton
            objectName: "studio-menu"
            Accessible.name: page.model.menuText
            ToolTip.text: page.model.menuText
            ToolTip.visible: hovered
            onClicked: studioMenu.open()
            contentItem: Icon { name: "more"; size: 24; color: Tokens.strong }
            Menu {
                id: studioMenu
                y: menuButton.height
                Repeater {
                    model: page.model.menu
                    delegate: MenuItem {
                        required property var modelData
                        objectName: modelData.key
                        text: modelData.label
                        onTriggered: page.model.choose(modelData.value)
                    }
                }
            }
        }
    ]

    ProfileHeader {
        width: parent.width
        header: page.model.header
    }

    // Scheduled lives and shelves, made afresh with every read of the page.
    // A section that shows nothing takes no room: its height is its item's.
    Column {
        objectName: "studio-sections"
        width: parent.width
        Repeater {
            model: page.model.sections
            delegate: Loader {
                required property var modelData
                objectName: "studio-section-" + modelData.key
                width: parent.width
                Component.onCompleted: {
                    const props = {}
                    props[modelData.property] = modelData.model
                    setSource(modelData.source, props)
                }
            }
        }
    }

    ItemDelegate {
        objectName: "drafts-row"
        width: parent.width
        visible: page.model.draftsShown
        onClicked: page.model.openDraftsNow()
        contentItem: RowLayout {
            spacing: 12
            Icon { name: "folder"; size: 22; color: Tokens.muted }
            Column {
                Layout.fillWidth: true
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignLeft
                    text: page.model.draftsTitle
                    color: Tokens.strong
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignLeft
                    text: page.model.draftsText
                    color: Tokens.muted
                    font.pixelSize: 12
                }
            }
            Icon {
                name: "chevron-end"
                size: 20
                color: Tokens.muted
                mirrored: page.LayoutMirroring.enabled
            }
        }
    }

    Loader {
        width: parent.width
        active: page.model.creatorTools !== null
        visible: active
        sourceComponent: CreatorToolsTile { model: page.model.creatorTools }
    }

    Text {
        width: parent.width
        horizontalAlignment: Text.AlignLeft
        text: page.model.videosTitle
        color: Tokens.strong
        font.weight: Font.DemiBold
    }

    BusyIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: page.model.reels.state === "loading"
        running: visible
    }
    Text {
        width: parent.width
        visible: page.model.reels.state === "failed" || page.model.reels.empty
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: page.model.reels.state === "failed" ? page.model.reels.loadFailedText
                                                  : page.model.reels.emptyText
        color: Tokens.muted
    }

    Repeater {
        model: page.model.reels
        delegate: ItemDelegate {
            id: row
            required property string reelId
            required property string key
            required property string cover
            required property bool pinned
            required property string title
            required property bool onlyMe
            required property string onlyMeText
            required property bool reachShown
            required property string reachLabel
            required property string choices
            required property string status
            required property bool statusError
            required property bool appealable
            required property string appealKey
            required property string menuKey
            required property var menu
            objectName: row.key
            width: parent.width
            // Plain rows: the list is rebuilt under the column's positioner.
            contentItem: Row {
                spacing: 12
                Rectangle {
                    width: 48
                    height: 60
                    radius: 8
                    clip: true
                    color: Tokens.mediaBackdrop
                    Image {
                        anchors.fill: parent
                        visible: row.cover !== "" && status === Image.Ready
                        fillMode: Image.PreserveAspectCrop
                        source: row.cover
                    }
                }
                Column {
                    width: row.availableWidth - 48 - reelMenuButton.width - 24
                    spacing: 2
                    Row {
                        width: parent.width
                        spacing: 4
                        Icon { visible: row.pinned; name: "pin"; size: 16; color: Tokens.muted }
                        // Explicit: a Latin caption keeps to the start side under a
                        // right-to-left layout too.
                        Text {
                            width: parent.width - (row.pinned ? 20 : 0)
                            horizontalAlignment: Text.AlignLeft
                            text: row.title
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: Tokens.strong
                        }
                    }
                    Row {
                        width: parent.width
                        visible: row.onlyMe
                        spacing: 4
                        Icon { name: "lock"; size: 14; color: Tokens.muted }
                        Text { text: row.onlyMeText; color: Tokens.muted; font.pixelSize: 12 }
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        visible: row.reachShown
                        text: row.reachLabel
                        color: Tokens.muted
                        font.pixelSize: 12
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        visible: row.choices !== ""
                        text: row.choices
                        color: Tokens.muted
                        font.pixelSize: 12
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: row.status
                        color: row.statusError ? Tokens.danger : Tokens.muted
                        font.pixelSize: 12
                    }
                    Button {
                        objectName: row.appealKey
                        visible: row.appealable
                        flat: true
                        text: page.model.reels.appealText
                        onClicked: page.model.appealNow(row.reelId)
                    }
                }
                ToolButton {
                    id: reelMenuButton
                    objectName: row.menuKey
                    Accessible.name: page.model.menuText
                    onClicked: reelMenu.open()
                    contentItem: Icon { name: "more"; size: 22; color: Tokens.muted }
                    Menu {
                        id: reelMenu
                        y: reelMenuButton.height
                        Repeater {
                            model: row.menu
                            delegate: MenuItem {
                                required property var modelData
                                objectName: modelData.key
                                text: modelData.label
                                onTriggered: page.model.reelAction(row.reelId, modelData.value)
                            }
                        }
                    }
                }
            }
        }
    }

    Item { width: 1; height: 64 }

    Button {
        objectName: "studio-upload"
        parent: page
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        highlighted: true
        icon.name: "add"
        text: page.model.uploadText
        onClicked: page.model.uploadNow()
    }

    Dialog {
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(360, page.width - 32)
        modal: true
        visible: page.model.asking
        onRejected: page.model.dismiss()
        contentItem: Text {
            wrapMode: Text.Wrap
            text: page.model.deleteQuestion
            color: Tokens.strong
        }
        footer: DialogButtonBox {
            Button {
                objectName: "reel-delete-cancel"
                flat: true
                text: page.model.cancelText
                onClicked: page.model.answer(false)
            }
            Button {
                objectName: "reel-delete-ok"
                highlighted: true
                palette.button: Tokens.danger
                palette.buttonText: Tokens.onDanger
                text: page.model.deleteText
                onClicked: page.model.answer(true)
            }
        }
    }

    Dialog {
        id: appealBox
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(400, page.width - 32)
        modal: true
        visible: page.model.appealDialog !== null
        title: page.model.appealDialog ? page.model.appealDialog.title : ""
        onRejected: if (page.model.appealDialog) page.model.appealDialog.cancel()
        contentItem: TextArea {
            objectName: "appeal-field"
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            placeholderText: page.model.appealDialog ? page.model.appealDialog.hint : ""
            text: page.model.appealDialog ? page.model.appealDialog.text : ""
            onTextChanged: {
                if (!page.model.appealDialog)
                    return
                page.model.appealDialog.setText(text)
                if (text !== page.model.appealDialog.text)
                    text = page.model.appealDialog.text
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "appeal-cancel"
                flat: true
                text: page.model.appealDialog ? page.model.appealDialog.cancelText : ""
                onClicked: page.model.appealDialog.cancel()
            }
            Button {
                objectName: "appeal-send"
                highlighted: true
                text: page.model.appealDialog ? page.model.appealDialog.sendText : ""
                onClicked: page.model.appealDialog.send()
            }
        }
    }
}

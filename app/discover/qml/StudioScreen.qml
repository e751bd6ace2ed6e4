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
    footerSpace: upload.height + 2 * upload.anchors.bottomMargin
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

    StudioReelRows {
        width: parent.width
        list: page.model.reels
        actions: page.model
        menuText: page.model.menuText
    }

    Button {
        id: upload
        objectName: "studio-upload"
        parent: page
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 20
        anchors.bottomMargin: 12
        highlighted: true
        icon.name: "add"
        text: page.model.uploadText
        onClicked: page.model.uploadNow()
    }

    StudioQuestions {
        parent: page
        studio: page.model
    }
}

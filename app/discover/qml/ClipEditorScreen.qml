import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.Filters

// The clip editor: the selected clip's picture, the total against the budget, the strip of
// clips with the add tile, and the selected clip's trim and order controls.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    Component.onCompleted: page.model.attach(page)
    Component.onDestruction: page.model.close()

    barActions: Button {
        objectName: "clips-save-draft"
        flat: true
        enabled: page.model.saveDraftEnabled
        text: page.model.saveDraftText
        onClicked: page.model.saveDraft()
    }

    Column {
        objectName: "clips-busy"
        width: parent.width
        visible: page.model.busy
        spacing: 12
        topPadding: 120
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: parent.visible
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.model.composingText
            textFormat: Text.PlainText
            color: Tokens.muted
        }
    }

    Text {
        objectName: "clips-empty"
        width: parent.width
        visible: !page.model.busy && !page.model.hasClips
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        topPadding: 24
        text: page.model.emptyText
        textFormat: Text.PlainText
        color: Tokens.muted
    }

    // The colour of the edits lies over this picture.
    Rectangle {
        objectName: "clips-picture"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 150
        height: 266
        radius: 12
        clip: true
        visible: !page.model.busy && page.model.hasClips
        color: Tokens.mediaBackdrop
        Image {
            id: clipPicture
            anchors.fill: parent
            visible: page.model.picture !== ""
            source: page.model.picture
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        ShaderEffectSource {
            id: pictureLayer
            anchors.fill: parent
            visible: false
            sourceItem: clipPicture
            hideSource: page.model.colourVisible
            live: true
        }
        FilterPreview {
            id: clipColour
            objectName: "clips-colour"
            anchors.fill: parent
            visible: page.model.colourVisible
            source: page.model.colourVisible ? pictureLayer : null
            Component.onCompleted: page.model.attachColour(clipColour)
        }
        Icon {
            anchors.centerIn: parent
            visible: page.model.picture === ""
            name: "film"
            size: 36
            color: Tokens.onMediaMuted
        }
        RoundButton {
            objectName: "clips-preview"
            anchors.centerIn: parent
            width: 56
            height: 56
            Accessible.name: page.model.previewText
            onClicked: page.model.playAll()
            background: Rectangle {
                radius: width / 2
                color: Tokens.scrim
            }
            contentItem: Icon {
                name: "play"
                size: 28
                color: Tokens.onMedia
            }
        }
    }

    Button {
        objectName: "clips-filters"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: !page.model.busy && page.model.filtersVisible
        text: page.model.filtersText
        onClicked: page.model.openFilters()
    }

    Text {
        objectName: "clips-total"
        width: parent.width
        visible: !page.model.busy
        horizontalAlignment: Text.AlignHCenter
        text: page.model.totalText
        textFormat: Text.PlainText
        color: page.model.totalWarning ? Tokens.danger : Tokens.muted
    }
    Text {
        objectName: "clips-too-long"
        width: parent.width
        visible: !page.model.busy && page.model.tooLongVisible
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: page.model.tooLongText
        textFormat: Text.PlainText
        color: Tokens.danger
    }

    ListView {
        id: strip
        objectName: "clip-strip"
        width: parent.width
        height: 140
        visible: !page.model.busy
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        model: page.model.strip
        delegate: Item {
            id: tile
            required property int index
            required property string key
            required property string thumb
            required property string label
            required property bool selected
            required property bool isAdd
            objectName: key
            width: 64
            height: 124

            Rectangle {
                id: box
                width: 64
                height: 96
                radius: 8
                color: tile.isAdd ? "transparent" : Tokens.mediaBackdrop
                border.width: 2
                border.color: tile.isAdd ? Tokens.line
                                         : tile.selected ? Tokens.accentFill : "transparent"
                clip: true
                Image {
                    anchors.fill: parent
                    anchors.margins: 2
                    visible: !tile.isAdd && tile.thumb !== ""
                    source: tile.thumb
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                Icon {
                    anchors.centerIn: parent
                    visible: tile.isAdd || tile.thumb === ""
                    name: tile.isAdd ? "add" : "film"
                    size: 24
                    color: tile.isAdd ? Tokens.strong : Tokens.onMediaMuted
                }
            }
            Text {
                anchors.top: box.bottom
                anchors.topMargin: 4
                anchors.horizontalCenter: box.horizontalCenter
                visible: !tile.isAdd
                text: tile.label
                textFormat: Text.PlainText
                color: Tokens.muted
                font.pixelSize: 12
            }
            ToolTip.text: tile.isAdd ? tile.label : ""
            ToolTip.visible: tile.isAdd && area.containsMouse
            MouseArea {
                id: area
                anchors.fill: box
                hoverEnabled: true
                drag.target: tile.isAdd ? null : box
                drag.axis: Drag.XAxis
                onClicked: tile.isAdd ? page.model.addFromGallery() : page.model.select(tile.index)
                onReleased: {
                    if (tile.isAdd || !drag.active && box.x === 0)
                        return
                    const at = strip.indexAt(tile.x + box.x + box.width / 2 + strip.contentX,
                                             tile.y + box.height / 2)
                    box.x = 0
                    page.model.drop(tile.index, at < 0 ? strip.count - 1 : at)
                }
            }
        }
    }

    Column {
        width: parent.width
        visible: !page.model.busy && page.model.hasClips
        spacing: 8
        Text {
            text: page.model.clipTitle
            textFormat: Text.PlainText
            color: Tokens.strong
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: page.model.trimHint
            textFormat: Text.PlainText
            color: Tokens.muted
        }
        RangeSlider {
            id: range
            objectName: "clip-trim"
            width: parent.width
            from: 0
            to: page.model.trimMax
            first.value: page.model.trimStart
            second.value: page.model.trimEnd
            first.onMoved: page.model.trim(page.model.selected, first.value, second.value)
            second.onMoved: page.model.trim(page.model.selected, first.value, second.value)
            Connections {
                // A refused change snaps the thumbs back to the clip's values.
                target: page.model
                function onChanged() {
                    range.setValues(page.model.trimStart, page.model.trimEnd)
                }
            }
        }
        Text {
            objectName: "clip-range"
            text: page.model.rangeText
            textFormat: Text.PlainText
            color: Tokens.muted
        }
        Flow {
            width: parent.width
            spacing: 8
            Button {
                objectName: "clip-earlier"
                enabled: page.model.earlierEnabled
                text: page.model.earlierText
                onClicked: page.model.moveEarlier()
            }
            Button {
                objectName: "clip-later"
                enabled: page.model.laterEnabled
                text: page.model.laterText
                onClicked: page.model.moveLater()
            }
            Button {
                objectName: "clip-delete"
                text: page.model.deleteText
                palette.buttonText: Tokens.danger
                onClicked: page.model.removeSelected()
            }
        }
    }

    Button {
        objectName: "clips-next"
        width: parent.width
        visible: !page.model.busy
        enabled: page.model.nextEnabled
        highlighted: true
        text: page.model.nextText
        onClicked: page.model.next()
    }
}

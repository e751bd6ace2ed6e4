import QtQuick
import QtQuick.Controls
import Varnok
import Varnok.Filters

// The filter editor: the picture with its layers and gesture area over a sheet of tabs and the
// current tab's panel. Which tabs, rows and buttons there are is the model's.
Rectangle {
    id: page
    required property QtObject model
    signal back()
    color: "black"

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56

        ToolButton {
            id: backButton
            objectName: "fx-back"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            onClicked: page.back()
            contentItem: Icon {
                name: "close"
                size: 24
                color: "white"
            }
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.right: actions.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: page.model.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            component BarButton: Button {
                id: barButton
                flat: true
                contentItem: Text {
                    text: barButton.text
                    textFormat: Text.PlainText
                    color: barButton.enabled ? "white" : "#66ffffff"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }
            BarButton {
                objectName: "fx-reset"
                text: page.model.resetText
                enabled: page.model.resetEnabled
                onClicked: page.model.reset()
            }
            BarButton {
                objectName: "fx-done"
                text: page.model.doneText
                onClicked: page.model.done()
            }
        }
    }

    Item {
        id: area
        anchors.top: bar.bottom
        anchors.bottom: sheet.top
        anchors.left: parent.left
        anchors.right: parent.right

        Item {
            id: box
            objectName: "fx-box"
            anchors.centerIn: parent
            readonly property real shape: page.model.aspect
            width: Math.min(area.width, area.height * shape)
            height: width / shape
            clip: true
            onWidthChanged: page.model.setBox(width, height)
            onHeightChanged: page.model.setBox(width, height)

            FilterPreview {
                id: colour
                objectName: "fx-preview"
                anchors.fill: parent
            }
            ShaderEffectSource {
                id: colourLayer
                anchors.fill: parent
                visible: false
                sourceItem: colour
                hideSource: page.model.warping
                live: true
            }
            FaceWarpView {
                id: warp
                objectName: "fx-warp"
                anchors.fill: parent
                visible: page.model.warping
                source: page.model.warping ? colourLayer : null
            }
            FaceStickerPainter {
                id: faceLayer
                objectName: "fx-face-layer"
                anchors.fill: parent
            }
            OverlayPainter {
                id: overlay
                objectName: "fx-overlay"
                anchors.fill: parent
            }
            Item {
                objectName: "fx-canvas"
                anchors.fill: parent
                TapHandler {
                    onTapped: (point, button) => page.model.tap(point.position.x, point.position.y)
                }
                DragHandler {
                    target: null
                    onActiveChanged: if (active)
                        page.model.scaleStart(centroid.pressPosition.x, centroid.pressPosition.y)
                    onTranslationChanged: if (active)
                        page.model.scaleUpdate(centroid.pressPosition.x + translation.x,
                                               centroid.pressPosition.y + translation.y, 1, 0)
                }
                PinchHandler {
                    // The controller wants the gesture's own scale and turn, from its start.
                    property real startRotation: 0
                    target: null
                    onActiveChanged: if (active) {
                        startRotation = rotation
                        page.model.scaleStart(centroid.position.x, centroid.position.y)
                    }
                    onUpdated: page.model.scaleUpdate(centroid.position.x, centroid.position.y,
                                                      activeScale,
                                                      (rotation - startRotation) * Math.PI / 180)
                }
                WheelHandler {
                    onWheel: (event) => {
                        page.model.scaleStart(point.position.x, point.position.y)
                        page.model.scaleUpdate(point.position.x, point.position.y,
                                               Math.pow(1.0015, event.angleDelta.y), 0)
                    }
                }
            }
            Component.onCompleted: {
                page.model.setBox(width, height)
                page.model.attachLayers(warp, colour, faceLayer, overlay)
            }
        }
    }

    Rectangle {
        id: sheet
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: tabRow.height + panel.height + 12
        color: Tokens.surface

        ListView {
            id: tabRow
            anchors.top: parent.top
            anchors.topMargin: 8
            anchors.left: parent.left
            anchors.right: parent.right
            height: 40
            orientation: ListView.Horizontal
            spacing: 8
            leftMargin: 12
            rightMargin: 12
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            model: page.model.tabs
            delegate: Rectangle {
                id: tabChip
                required property var modelData
                objectName: modelData.key
                width: tabContent.implicitWidth + 24
                height: 34
                y: 3
                radius: 8
                color: modelData.selected ? Tokens.accentFill : "transparent"
                border.color: modelData.selected ? Tokens.accentFill : Tokens.line
                border.width: 1
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.checked: modelData.selected
                Row {
                    id: tabContent
                    anchors.centerIn: parent
                    spacing: 6
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: tabChip.modelData.icon
                        size: 18
                        color: tabChip.modelData.selected ? Tokens.onAccentFill : Tokens.strong
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: tabChip.modelData.label
                        textFormat: Text.PlainText
                        color: tabChip.modelData.selected ? Tokens.onAccentFill : Tokens.strong
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: page.model.chooseTab(tabChip.modelData.name)
                }
            }
        }

        Flickable {
            id: panel
            anchors.top: tabRow.bottom
            anchors.topMargin: 4
            anchors.left: parent.left
            anchors.right: parent.right
            height: Math.max(120, Math.min(220, rows.implicitHeight + 16))
            contentHeight: rows.implicitHeight + 16
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: rows
                x: 16
                y: 8
                width: panel.width - 32
                spacing: 8
                Repeater {
                    model: page.model.rows
                    delegate: Loader {
                        id: row
                        required property var modelData
                        width: rows.width
                        sourceComponent: ({looks: looksRow, faces: facesRow, slider: sliderRow,
                                           note: noteRow, stickers: stickersRow,
                                           frames: framesRow, addText: addTextRow,
                                           selection: selectionRow})[modelData.kind]

                        Component {
                            id: looksRow
                            FilterChipStrip {
                                chooser: page.model.lookStrip
                            }
                        }
                        Component {
                            id: facesRow
                            FilterChipStrip {
                                chooser: page.model.faceStrip
                            }
                        }
                        Component {
                            id: sliderRow
                            Row {
                                spacing: 8
                                Text {
                                    width: 96
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: row.modelData.label
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: Tokens.strong
                                    font.pixelSize: 14
                                }
                                Slider {
                                    objectName: row.modelData.key
                                    width: row.width - 104
                                    from: row.modelData.from
                                    to: 1
                                    value: row.modelData.value
                                    onMoved: page.model.setSlider(row.modelData.key, value)
                                }
                            }
                        }
                        Component {
                            id: noteRow
                            Text {
                                objectName: row.modelData.key
                                text: row.modelData.label
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: Tokens.muted
                                font.pixelSize: 12
                            }
                        }
                        Component {
                            id: stickersRow
                            ListView {
                                height: 60
                                orientation: ListView.Horizontal
                                spacing: 4
                                clip: true
                                boundsBehavior: Flickable.StopAtBounds
                                model: page.model.stickers
                                delegate: ToolButton {
                                    id: stickerButton
                                    required property var modelData
                                    objectName: modelData.key
                                    width: 56
                                    height: 56
                                    Accessible.name: modelData.tooltip
                                    ToolTip.text: modelData.tooltip
                                    ToolTip.visible: hovered
                                    onClicked: page.model.addSticker(modelData.sticker)
                                    contentItem: Item {
                                        StickerIcon {
                                            anchors.centerIn: parent
                                            width: 40
                                            height: 40
                                            sticker: stickerButton.modelData.sticker
                                        }
                                    }
                                }
                            }
                        }
                        Component {
                            id: framesRow
                            ListView {
                                height: 48
                                orientation: ListView.Horizontal
                                spacing: 8
                                clip: true
                                boundsBehavior: Flickable.StopAtBounds
                                model: page.model.frames
                                delegate: Rectangle {
                                    id: frameChip
                                    required property var modelData
                                    required property int index
                                    objectName: modelData.key
                                    y: 7
                                    width: frameLabel.implicitWidth + 28
                                    height: 34
                                    radius: 8
                                    color: modelData.selected ? Tokens.accentFill : "transparent"
                                    border.color: modelData.selected ? Tokens.accentFill : Tokens.line
                                    border.width: 1
                                    Accessible.role: Accessible.Button
                                    Accessible.name: modelData.label
                                    Accessible.checked: modelData.selected
                                    Text {
                                        id: frameLabel
                                        anchors.centerIn: parent
                                        text: frameChip.modelData.label
                                        textFormat: Text.PlainText
                                        color: frameChip.modelData.selected ? Tokens.onAccentFill
                                                                            : Tokens.strong
                                        font.pixelSize: 14
                                    }
                                    MouseArea {
                                        anchors.fill: parent
                                        onClicked: page.model.chooseFrame(frameChip.index)
                                    }
                                }
                            }
                        }
                        Component {
                            id: addTextRow
                            Item {
                                implicitHeight: addButton.implicitHeight
                                Button {
                                    id: addButton
                                    objectName: row.modelData.key
                                    text: row.modelData.label
                                    icon.name: "text-field"
                                    onClicked: page.model.openTextDialog()
                                }
                            }
                        }
                        Component {
                            id: selectionRow
                            Row {
                                spacing: 8
                                Text {
                                    width: row.width - (removeButton.visible ? removeButton.width + 8 : 0)
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: page.model.placeHint
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: Tokens.muted
                                    font.pixelSize: 12
                                }
                                Button {
                                    id: removeButton
                                    objectName: "fx-remove"
                                    flat: true
                                    visible: page.model.removeVisible
                                    text: page.model.removeText
                                    icon.name: "delete"
                                    onClicked: page.model.remove()
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Popup {
        id: textDialog
        objectName: "fx-text-dialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(page.width - 48, 420)
        modal: true
        focus: true
        visible: page.model.textDialogOpen
        onClosed: page.model.dismissText()
        onOpened: {
            textField.text = ""
            textField.forceActiveFocus()
        }
        background: Rectangle {
            radius: 16
            color: Tokens.surface
        }
        contentItem: Column {
            spacing: 16
            // The popup lives on the window's overlay, outside the page's mirroring.
            LayoutMirroring.enabled: Qt.application.layoutDirection === Qt.RightToLeft
            LayoutMirroring.childrenInherit: true
            Text {
                text: page.model.addTextLabel
                textFormat: Text.PlainText
                color: Tokens.strong
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            TextField {
                id: textField
                objectName: "fx-text-field"
                width: parent.width
                placeholderText: page.model.textFieldLabel
                maximumLength: page.model.textLimit
            }
            Text {
                anchors.right: parent.right
                horizontalAlignment: Text.AlignRight
                text: textField.length + "/" + page.model.textLimit
                color: Tokens.muted
                font.pixelSize: 12
            }
            Row {
                spacing: 10
                Repeater {
                    model: page.model.textColors
                    delegate: Rectangle {
                        id: swatch
                        required property var modelData
                        required property int index
                        objectName: modelData.key
                        width: 32
                        height: 32
                        radius: 16
                        color: modelData.color
                        border.width: 3
                        border.color: modelData.chosen ? "#3a86ff" : "#9e9e9e"
                        MouseArea {
                            anchors.fill: parent
                            onClicked: page.model.chooseTextColor(swatch.index)
                        }
                    }
                }
            }
            Button {
                objectName: "fx-text-ok"
                anchors.right: parent.right
                text: page.model.doneText
                onClicked: page.model.finishText(textField.text)
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.Discover

// Timed texts over a still of the video: drag labels to place them, the time slider, the chips
// and the selected text's panel. Everything it shows and enables is the screen model's.
DiscoverPage {
    id: page
    required property QtObject model
    title: page.model.title
    backLabel: page.model.backText
    Component.onCompleted: page.model.start()
    Component.onDestruction: page.model.close()

    barActions: Button {
        objectName: "overlays-done"
        flat: true
        text: page.model.doneText
        onClicked: page.model.done()
    }

    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: page.model.hint
        color: Tokens.muted
    }
    Rectangle {
        id: preview
        anchors.horizontalCenter: parent.horizontalCenter
        width: page.model.previewWidth
        height: page.model.previewHeight
        radius: 16
        clip: true
        color: "#14101C"
        Image {
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            source: page.model.previewSource
        }
        Repeater {
            model: page.model.labels
            delegate: OverlayLabelItem {
                id: label
                required property var modelData
                objectName: modelData.key
                text: modelData.text
                fontSize: modelData.size
                color: modelData.color
                labelScale: modelData.scale
                maxWidth: modelData.maxWidth
                selected: modelData.selected
                width: Math.max(24, implicitWidth)
                height: Math.max(24, implicitHeight)
                x: modelData.centerX - width / 2
                y: modelData.centerY - height / 2
                MouseArea {
                    property point last
                    anchors.fill: parent
                    onPressed: (mouse) => {
                        last = mapToItem(preview, mouse.x, mouse.y)
                        page.model.select(label.modelData.index)
                    }
                    onPositionChanged: (mouse) => {
                        const at = mapToItem(preview, mouse.x, mouse.y)
                        page.model.drag(label.modelData.index, at.x - last.x, at.y - last.y)
                        last = at
                    }
                }
            }
        }
    }
    Slider {
        objectName: "overlay-time"
        width: parent.width
        from: 0
        to: page.model.sliderTo
        value: page.model.position
        Accessible.name: page.model.positionLabel
        onMoved: page.model.setPosition(value)
    }
    RowLayout {
        width: parent.width
        Text {
            objectName: "overlay-count"
            Layout.fillWidth: true
            text: page.model.countText
            color: Tokens.muted
        }
        Button {
            objectName: "overlay-add"
            enabled: page.model.addEnabled
            text: page.model.addText
            onClicked: page.model.add()
        }
    }
    Flow {
        width: parent.width
        spacing: 8
        visible: page.model.chips.length > 0
        Repeater {
            model: page.model.chips
            delegate: Button {
                required property var modelData
                required property int index
                objectName: modelData.key
                checkable: true
                checked: modelData.selected
                text: modelData.label
                contentItem: Text {
                    text: parent.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    width: 120
                    color: Tokens.strong
                }
                onClicked: page.model.select(index)
            }
        }
    }
    Column {
        width: parent.width
        spacing: 8
        visible: page.model.panelShown
        TextField {
            id: textField
            objectName: "overlay-text"
            width: parent.width
            placeholderText: page.model.textLabel
            text: page.model.selectedText
            onTextChanged: if (text !== page.model.selectedText) page.model.setText(text)
            Connections {
                target: page.model
                function onChanged() {
                    if (page.model.focusText && !textField.activeFocus)
                        textField.forceActiveFocus()
                }
            }
        }
        Text { text: page.model.sizeLabel; color: Tokens.strong }
        Slider {
            objectName: "overlay-size"
            width: parent.width
            from: 14
            to: 64
            value: page.model.selectedSize
            onMoved: page.model.setSize(value)
        }
        Text { text: page.model.colorLabel; color: Tokens.strong }
        Row {
            spacing: 8
            Repeater {
                model: page.model.swatches
                delegate: Rectangle {
                    required property var modelData
                    objectName: modelData.key
                    width: 32
                    height: 32
                    radius: 16
                    color: modelData.color
                    border.width: modelData.current ? 3 : 1
                    border.color: modelData.current ? Tokens.accentFill : Tokens.line
                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.model.setColor(parent.modelData.argb)
                    }
                }
            }
        }
        Text { text: page.model.shownText; color: Tokens.muted }
        RangeSlider {
            objectName: "overlay-span"
            width: parent.width
            from: 0
            to: page.model.sliderTo
            first.value: page.model.spanStart
            second.value: page.model.spanEnd
            first.onMoved: page.model.setSpan(first.value, second.value)
            second.onMoved: page.model.setSpan(first.value, second.value)
        }
        Button {
            objectName: "overlay-delete"
            text: page.model.deleteText
            palette.buttonText: Tokens.danger
            onClicked: page.model.deleteSelected()
        }
    }
}

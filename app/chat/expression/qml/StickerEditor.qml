import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnok
import Varnok.Chat
import Varnok.L10n

// The full-window sticker editor: the square shows exactly what the saved sticker holds.
Popup {
    id: popup
    required property var editor
    objectName: "sticker-editor"
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    visible: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    background: Rectangle { color: Tokens.page }
    onClosed: if (editor) editor.close()

    contentItem: ColumnLayout {
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            ToolButton {
                objectName: "sticker-editor-close"
                Accessible.name: "close"
                contentItem: Icon { name: "close"; size: 24 }
                onClicked: popup.close()
            }
            Text {
                Layout.fillWidth: true
                text: popup.editor.title
                textFormat: Text.PlainText
                color: Tokens.strong
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Button {
                objectName: "sticker-editor-save"
                flat: true
                text: popup.editor.saveText
                enabled: popup.editor.saveEnabled
                onClicked: popup.editor.save()
            }
        }
        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentHeight: column.implicitHeight + 48
            interactive: !canvasDrag.active
            ColumnLayout {
                id: column
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 16
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: popup.editor.hint
                    textFormat: Text.PlainText
                    color: Tokens.muted
                    font.pixelSize: 12
                }
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: popup.editor.canvasSide(popup.width, popup.height)
                    Layout.preferredHeight: Layout.preferredWidth
                    color: "transparent"
                    border.color: Tokens.line
                    border.width: 1
                    StickerCanvas {
                        id: canvas
                        objectName: "sticker-editor-canvas"
                        anchors.fill: parent
                        editor: popup.editor
                        onWidthChanged: popup.editor.side = width
                        Component.onCompleted: popup.editor.side = width
                        Accessible.role: Accessible.Graphic
                        Accessible.name: popup.editor.photoLabel
                        DragHandler {
                            id: canvasDrag
                            target: null
                            property point last
                            onActiveChanged: last = centroid.position
                            onCentroidChanged: if (active) {
                                popup.editor.pan(centroid.position.x - last.x, centroid.position.y - last.y)
                                last = centroid.position
                            }
                        }
                        WheelHandler {
                            target: null
                            onWheel: (event) => popup.editor.zoomAt(Math.pow(1.0015, event.angleDelta.y),
                                                                    point.position.x, point.position.y)
                        }
                        PinchHandler {
                            target: null
                            property real last: 1
                            onActiveChanged: last = 1
                            onActiveScaleChanged: {
                                popup.editor.zoomAt(activeScale / last, centroid.position.x, centroid.position.y)
                                last = activeScale
                            }
                        }
                    }
                }
                TextField {
                    objectName: "sticker-editor-caption"
                    Layout.fillWidth: true
                    placeholderText: popup.editor.captionLabel
                    Accessible.name: popup.editor.captionLabel
                    maximumLength: popup.editor.captionLimit
                    text: popup.editor.caption
                    onTextEdited: popup.editor.caption = text
                }
                Text {
                    Layout.alignment: Qt.AlignRight
                    text: popup.editor.captionCounter
                    textFormat: Text.PlainText
                    color: Tokens.muted
                    font.pixelSize: 12
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Varnok
import Varnok.Chat
import Varnok.Media

// One shared picture or video note full screen over its MediaViewerModel, kept out of screen
// captures while its chat is protected.
SecureScreen {
    id: viewer
    required property QtObject model
    signal back()
    on: viewer.model.isProtected
    Component.onCompleted: viewer.model.load()

    Rectangle {
        anchors.fill: parent
        color: Tokens.mediaBackdrop
    }

    Rectangle {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        color: Tokens.mediaBackdrop
        z: 1
        ToolButton {
            id: backButton
            objectName: "viewer-back"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: viewer.model.backTooltip
            ToolTip.text: viewer.model.backTooltip
            contentItem: Icon { name: "back"; size: 24; color: Tokens.onMedia }
            onClicked: viewer.back()
        }
        Text {
            objectName: "viewer-title"
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: viewer.model.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            color: Tokens.onMedia
            font.pixelSize: 16
        }
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Loader {
            anchors.centerIn: parent
            active: viewer.model.videoNote
            sourceComponent: VideoNoteView {
                model: viewer.model.note
                messageId: "viewer"
            }
        }
        BusyIndicator {
            objectName: "viewer-loading"
            anchors.centerIn: parent
            visible: !viewer.model.videoNote && viewer.model.state === "loading"
            running: visible
        }
        Text {
            objectName: "viewer-unavailable"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: !viewer.model.videoNote && viewer.model.state === "unavailable"
            text: viewer.model.unavailableText
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "#BDBDBD"
        }
        Flickable {
            id: pan
            objectName: "viewer-picture"
            anchors.fill: parent
            visible: !viewer.model.videoNote && viewer.model.state === "shown"
            clip: true
            contentWidth: Math.max(width, picture.width * picture.scale)
            contentHeight: Math.max(height, picture.height * picture.scale)
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.Graphic
            Accessible.name: viewer.model.label

            Image {
                id: picture
                readonly property real fitted: Math.min(
                    pan.width / Math.max(1, viewer.model.pictureSize.width),
                    pan.height / Math.max(1, viewer.model.pictureSize.height), 1)
                x: (pan.contentWidth - width * scale) / 2
                y: (pan.contentHeight - height * scale) / 2
                width: viewer.model.pictureSize.width * fitted
                height: viewer.model.pictureSize.height * fitted
                transformOrigin: Item.TopLeft
                source: viewer.model.source
                fillMode: Image.PreserveAspectFit
                cache: false
                smooth: true
            }
            PinchHandler {
                target: picture
                minimumScale: 1
                maximumScale: 6
                xAxis.enabled: false
                yAxis.enabled: false
            }
            WheelHandler {
                acceptedModifiers: Qt.NoModifier
                onWheel: (event) => {
                    const step = event.angleDelta.y > 0 ? 1.25 : 0.8
                    picture.scale = Math.max(1, Math.min(6, picture.scale * step))
                }
            }
            TapHandler {
                onDoubleTapped: picture.scale = picture.scale > 1 ? 1 : 2.5
            }
        }
    }
}

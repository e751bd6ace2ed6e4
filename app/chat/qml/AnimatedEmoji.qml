import QtQuick
import Varnok
import Varnok.Chat

// A single emoji of the animated set: its glyph moved by its motion, played once as it
// appears and again on a tap; the first frame while animations are off.
Item {
    id: view
    required property string emoji
    required property string code
    objectName: "animated-emoji-" + code
    width: motion.size
    height: motion.size
    Accessible.role: Accessible.Graphic
    Accessible.name: emoji

    AnimatedEmojiModel {
        id: motion
        emoji: view.emoji
        code: view.code
        onPlayRequested: run.restart()
    }

    NumberAnimation {
        id: run
        target: motion
        property: "time"
        from: 0
        to: motion.durationMs
        duration: motion.durationMs
        onFinished: motion.finish()
    }

    Text {
        objectName: "animated-emoji-glyph"
        anchors.fill: parent
        visible: motion.loaded
        text: view.emoji
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: "Noto Color Emoji"
        font.pixelSize: 84
        opacity: motion.opacity
        Accessible.ignored: true
        transform: [
            Scale {
                origin.x: motion.pivotX * view.width
                origin.y: motion.pivotY * view.height
                xScale: motion.scale
                yScale: motion.scale
            },
            Rotation {
                origin.x: motion.pivotX * view.width
                origin.y: motion.pivotY * view.height
                angle: motion.rotation
            },
            Translate {
                x: motion.dx * view.width
                y: motion.dy * view.height
            }
        ]
    }

    Text {
        objectName: "animated-emoji-text"
        anchors.centerIn: parent
        visible: !motion.loaded
        text: view.emoji
        textFormat: Text.PlainText
        font.family: "Noto Color Emoji"
        font.pixelSize: motion.fallbackSize
        Accessible.ignored: true
    }

    TapHandler { onTapped: motion.start() }
    Component.onCompleted: motion.start()
}

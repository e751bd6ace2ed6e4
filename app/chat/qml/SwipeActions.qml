import QtQuick
import Varnok
import Varnok.Chat

// One message item that follows horizontal swipes: towards the end side replies, towards the
// start side forwards; a double tap likes and a long press opens the actions. Every decision is
// the SwipeActions object's; this item only reports drag deltas and draws its answers.
Item {
    id: swipe
    required property var row
    property bool rightToLeft: false
    property string replyLabel
    property string forwardLabel
    property string likeLabel
    default property alias content: holder.data
    signal replied()
    signal forwarded()
    signal liked()
    signal held()

    implicitHeight: holder.implicitHeight

    SwipeGesture {
        id: gesture
        hasReply: swipe.row.replyEnabled
        hasForward: swipe.row.forwardEnabled
        hasLike: swipe.row.likeEnabled
        hasLongPress: swipe.row.actionsEnabled
        rightToLeft: swipe.rightToLeft
        onReplyRequested: swipe.replied()
        onForwardRequested: swipe.forwarded()
        onLikeRequested: swipe.liked()
        onLongPressed: swipe.held()
        onSpringRequested: spring.restart()
    }

    NumberAnimation {
        id: spring
        target: gesture
        property: "springT"
        from: 0
        to: 1
        duration: gesture.springMs
    }

    Rectangle {
        objectName: "swipe-indicator-" + swipe.row.messageId
        width: 36
        height: 36
        radius: 18
        anchors.verticalCenter: parent.verticalCenter
        x: gesture.indicatorOnLeft ? 12 : parent.width - width - 12
        visible: gesture.indicatorVisible
        opacity: gesture.progress
        color: gesture.armed ? Tokens.ink : Tokens.surface
        Accessible.ignored: true
        Text {
            anchors.centerIn: parent
            text: gesture.indicatorIcon === "reply" ? "↩" : "↪"
            font.pixelSize: 18
            color: gesture.armed ? Tokens.page : Tokens.ink
        }
    }

    Item {
        id: holder
        width: parent.width
        implicitHeight: childrenRect.height
        height: implicitHeight
        x: gesture.offset
    }

    DragHandler {
        id: drag
        target: null
        xAxis.enabled: true
        yAxis.enabled: false
        enabled: gesture.dragEnabled
        property real seen: 0
        onActiveChanged: {
            if (active) {
                spring.stop()
                seen = 0
            } else {
                gesture.end()
            }
        }
        onTranslationChanged: {
            if (!active)
                return
            gesture.update(translation.x - seen)
            seen = translation.x
        }
    }

    TapHandler {
        onDoubleTapped: gesture.doubleTap()
        onLongPressed: gesture.longPress()
    }

    // Screen readers reach the swipe's actions through buttons of no size.
    Item {
        objectName: "swipe-reply-" + swipe.row.messageId
        visible: gesture.hasReply
        Accessible.role: Accessible.Button
        Accessible.name: swipe.replyLabel
        Accessible.onPressAction: swipe.replied()
    }
    Item {
        objectName: "swipe-forward-" + swipe.row.messageId
        visible: gesture.hasForward
        Accessible.role: Accessible.Button
        Accessible.name: swipe.forwardLabel
        Accessible.onPressAction: swipe.forwarded()
    }
    Item {
        objectName: "swipe-like-" + swipe.row.messageId
        visible: gesture.hasLike
        Accessible.role: Accessible.Button
        Accessible.name: swipe.likeLabel
        Accessible.onPressAction: swipe.liked()
    }
}

import QtQuick
import QtQuick.Controls
import Varnok.Media

// A window's page stack with a protected conversation, a protected viewer and a plain page that
// can be pushed over each other.
Item {
    id: root
    width: 400
    height: 400
    property bool conversationProtected: true

    StackView {
        id: stack
        anchors.fill: parent
    }
    Component {
        id: conversation
        SecureScreen { objectName: "conversation"; on: root.conversationProtected }
    }
    Component {
        id: viewer
        SecureScreen { objectName: "viewer"; on: true }
    }
    Component {
        id: page
        Rectangle { objectName: "page"; color: "white" }
    }
    function openConversation() { stack.push(conversation, {}, StackView.Immediate) }
    function openViewer() { stack.push(viewer, {}, StackView.Immediate) }
    function openPage() { stack.push(page, {}, StackView.Immediate) }
    function back() { stack.pop(StackView.Immediate) }
    function closeAll() { stack.clear(StackView.Immediate) }
}

import QtQuick
import QtQuick.Controls
import "qrc:/varnok/contacts"

// The chats tab: the list and the screens it opens, on one stack.
StackView {
    id: stack
    required property QtObject tab

    initialItem: ChatsScreen { model: stack.tab.list }

    Component {
        id: conversation
        ConversationScreen {
            onBack: stack.pop()
            // The model goes once the screen is gone, never while it still shows.
            Component.onDestruction: stack.tab.closed(model)
        }
    }
    Component {
        id: newChat
        NewChatScreen {
            Component.onDestruction: stack.tab.closed(model)
        }
    }

    Connections {
        target: stack.tab
        function onShow(kind, model, replace) {
            const component = kind === "conversation" ? conversation : newChat
            if (replace)
                stack.replace(component, { model: model })
            else
                stack.push(component, { model: model })
        }
    }

    Keys.onBackPressed: if (stack.depth > 1) stack.pop()
}

import QtQuick
import QtQuick.Controls
import "qrc:/varnok/contacts"

// The chats tab: the list and the screens it opens, on one stack.
StackView {
    id: stack
    required property QtObject tab

    initialItem: ChatsScreen { model: stack.tab.list; businessEntry: stack.tab.businessEntry }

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
            onUsernameSheetRequested: stack.tab.openUsernameSheet()
            onBack: stack.pop()
            onNewGroup: stack.tab.openNewGroup()
            onFindGroups: stack.tab.openPublicGroups()
            Component.onDestruction: stack.tab.closed(model)
        }
    }
    Component {
        id: newGroup
        NewGroupScreen {
            onBack: stack.pop()
            onUsernameSheetRequested: stack.tab.openGroupUsernameSheet(model)
            Component.onDestruction: stack.tab.closed(model)
        }
    }

    Connections {
        target: stack.tab
        function onShow(kind, model, replace) {
            if (extraScreens.handles(kind)) {
                extraScreens.show(kind, model, replace)
                return
            }
            if (kind === "usernameSheet") {
                sheetPopup.open()
                sheetLoader.setSource("qrc:/varnok/contacts/NewChatSheet.qml", { model: model })
                return
            }
            const component = kind === "conversation" ? conversation
                            : kind === "newGroup" ? newGroup : newChat
            if (replace)
                stack.replace(component, { model: model })
            else
                stack.push(component, { model: model })
        }
        function onFirstPageRequested() { stack.pop(null) }
        // The screen leaves as its own back button makes it; the list has none.
        function onBackRequested() {
            if (stack.depth > 1)
                stack.currentItem.back()
        }
    }

    property TabScreens extraScreens: TabScreens { stack: stack; tab: stack.tab }

    Popup {
        id: sheetPopup
        parent: Overlay.overlay
        width: parent ? parent.width : 0
        height: sheetLoader.item ? sheetLoader.item.implicitHeight : 0
        y: parent ? parent.height - height : 0
        modal: true
        padding: 0
        onClosed: {
            const model = sheetLoader.item ? sheetLoader.item.model : null
            sheetLoader.source = ""
            stack.tab.closed(model)
        }
        Loader {
            id: sheetLoader
            anchors.fill: parent
        }
        Connections {
            target: sheetLoader.item ? sheetLoader.item.model : null
            function onFinished() { sheetPopup.close() }
            function onClosed() { sheetPopup.close() }
        }
    }

    // A system back key leaves the top screen as Escape does.
    Keys.onBackPressed: event => { event.accepted = stack.tab.goBack() }
}

import QtQuick
import QtQuick.Controls
import "qrc:/varnok/contacts"
import "qrc:/varnok/business"
import "qrc:/varnok/media"

// The topic and folder screens of the chats tab: pages go on the tab's stack, dialogs and the
// sheet over it; each model goes back to the tab when its screen is gone.
QtObject {
    id: screens
    required property StackView stack
    required property QtObject tab

    readonly property var pages: ({
        "topics": topics, "groupInfo": groupInfo, "topicsEditor": topicsEditor,
        "folders": folders, "folderEdit": folderEdit, "contactInfo": contactInfo,
        "safetyNumber": safetyNumber, "businessInbox": businessInbox,
        "businessSeats": businessSeats, "businessSettings": businessSettings,
        "businessAudit": businessAudit,
        "search": search, "archived": archived,
        "requests": requests, "publicGroups": publicGroups,
        "openGroupSettings": openGroupSettings, "inviteLinks": inviteLinks,
        "joinRequests": joinRequests, "sharedMedia": sharedMedia,
        "mediaViewer": mediaViewer, "protectedVideo": protectedVideo
    })
    readonly property var overlays: ({
        "folderName": folderName, "folderLimit": folderLimit, "addToFolder": addToFolder,
        "joinGroup": joinGroup
    })

    function handles(kind) { return kind in pages || kind in overlays }

    function show(kind, model, replace) {
        if (kind in overlays) {
            overlays[kind].createObject(stack, { model: model }).open()
            return
        }
        if (replace)
            stack.replace(pages[kind], { model: model })
        else
            stack.push(pages[kind], { model: model })
    }

    property Component search: Component {
        SearchScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component archived: Component {
        ArchivedScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component requests: Component {
        RequestsScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component publicGroups: Component {
        PublicGroupsScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component openGroupSettings: Component {
        OpenGroupSettingsScreen {
            id: page
            // The page leaves once: a save and a back tap may both ask.
            onBack: if (screens.stack.currentItem === page) screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component inviteLinks: Component {
        InviteLinksScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component joinRequests: Component {
        JoinRequestsScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component sharedMedia: Component {
        SharedMediaScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component mediaViewer: Component {
        MediaViewer {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component protectedVideo: Component {
        ProtectedVideoScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component joinGroup: Component {
        JoinGroupSheet {
            id: d
            onClosed: d.destroy()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component topics: Component {
        TopicsScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component groupInfo: Component {
        GroupInfoScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component contactInfo: Component {
        ContactInfoScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component safetyNumber: Component {
        SafetyNumberScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component businessInbox: Component {
        BusinessInboxScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component businessSeats: Component {
        SeatsScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component businessAudit: Component {
        AuditScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component businessSettings: Component {
        BusinessSettingsScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component topicsEditor: Component {
        TopicsEditorScreen {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component folders: Component {
        ChatFoldersPage {
            onBack: screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component folderEdit: Component {
        FolderEditPage {
            id: page
            // The page leaves once: a delete and a back tap may both ask.
            onBack: if (screens.stack.currentItem === page) screens.stack.pop()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component folderName: Component {
        FolderNameDialog {
            id: d
            onClosed: d.destroy()
            Connections { target: d.model; function onFinished() { d.close() } }
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component folderLimit: Component {
        FolderLimitDialog {
            id: d
            onClosed: d.destroy()
            Connections { target: d.model; function onFinished() { d.close() } }
            Component.onDestruction: screens.tab.closed(model)
        }
    }
    property Component addToFolder: Component {
        AddToFolderSheet {
            id: d
            onClosed: d.destroy()
            Component.onDestruction: screens.tab.closed(model)
        }
    }
}

import QtQuick
import QtQuick.Controls
import Varnok
import Varnok.L10n
import "qrc:/varnok/business"
import "qrc:/varnok/linking"
import "qrc:/varnok/onboarding"
import "qrc:/varnok/backup"
import "qrc:/varnok/profiles_public"
import "qrc:/varnok/settings"
import "qrc:/varnok/calls"
import Varnok.Profile

// The root: the home view of the phase the app state is in.
Item {
    id: app
    required property QtObject appState

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    // The frame every screen below reads.
    AppScope.scope: app.appState.scope
    Binding {
        target: app.appState.scope
        property: "rightToLeft"
        value: app.L10n.rightToLeft
    }

    // The app navigator: the home view of the phase, with pages pushed above it.
    // Under the lock cover the screens stay mounted but are neither painted nor reached.
    // The ongoing-call bar above every page while a call runs and no call screen is open.
    Loader {
        id: callBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: item !== null && item.visible ? item.implicitHeight : 0
        visible: !app.appState.lockGate.covered
        // Given once per scope, so the bar never sees its scope turn null before it goes.
        readonly property QtObject shownScope: app.appState.scope.calls
        onShownScopeChanged: showBar()
        Component.onCompleted: showBar()
        function showBar() {
            if (shownScope !== null)
                setSource("qrc:/varnok/calls/OngoingCallBar.qml", {scope: shownScope})
            else
                source = ""
        }
    }

    StackView {
        id: navigator
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: callBar.bottom
        anchors.bottom: parent.bottom
        visible: !app.appState.lockGate.covered
        enabled: !app.appState.lockGate.covered
        initialItem: Item {
            Rectangle {
                objectName: "restoring"
                anchors.fill: parent
                visible: app.appState.phase === "restoring"
                color: Tokens.snack
            }

            Loader {
                anchors.fill: parent
                active: app.appState.phase === "onboarding" && app.appState.linkScreen !== null
                sourceComponent: DesktopLinkScreen {
                    model: app.appState.linkScreen
                }
            }

            Loader {
                anchors.fill: parent
                active: app.appState.phase === "onboarding" && app.appState.onboarding !== null
                sourceComponent: OnboardingFlow {
                    controller: app.appState.onboarding
                    onDone: app.appState.onboardingDone()
                }
            }

            Loader {
                id: shellLoader
                anchors.fill: parent
                active: app.appState.phase === "signedIn" && app.appState.home !== null
                sourceComponent: HomeShell {
                    objectName: app.appState.shellKey
                    state: app.appState.home
                }
            }
        }
    }

    // The pages above the home view, as the app navigator holds them.
    Component {
        id: addAccountPage
        AddAccountPage {
            StackView.onRemoved: app.appState.navigator.removed(model)
        }
    }
    Component {
        id: restorePage
        RestorePage {
            StackView.onRemoved: app.appState.navigator.removed(model)
        }
    }
    Component {
        id: publicProfilePage
        PublicProfileScreen {
            onBack: app.appState.navigator.pop(model)
            StackView.onRemoved: app.appState.navigator.removed(model)
        }
    }
    Component {
        id: callScreenPage
        CallScreen {
            StackView.onRemoved: app.appState.navigator.removed(model)
        }
    }
    Component {
        id: groupCallScreenPage
        GroupCallScreen {
            StackView.onRemoved: app.appState.navigator.removed(model)
        }
    }
    Component {
        id: editProfilePage
        EditProfileScreen {
            StackView.onRemoved: app.appState.navigator.removed(model)
        }
    }

    // The settings pages; every kind not listed here is a titled stand-in with a way back.
    component SettingsPageOf: Loader {
        id: holder
        required property QtObject model
        property url page
        signal back()
        onLoaded: item.back.connect(holder.back)
        Component.onCompleted: holder.setSource(holder.page, {model: holder.model})
        onBack: app.appState.navigator.pop(holder.model)
        StackView.onRemoved: app.appState.navigator.removed(holder.model)
    }
    Component {
        id: settingsPage
        SettingsPageOf {}
    }
    readonly property var settingsPages: ({
        settings: "SettingsHomePage.qml", privacy: "PrivacyPage.qml",
        contacts: "PeopleListPage.qml", blocked: "PeopleListPage.qml",
        chatSettings: "ChatSettingsPage.qml", notifications: "NotificationsPage.qml",
        dataStorage: "DataStoragePage.qml", appearance: "AppearancePage.qml",
        powerSaving: "PowerSavingPage.qml", language: "LanguagePage.qml",
        licences: "LicencesPage.qml", account: "AccountPage.qml",
        protection: "ProtectionPage.qml", devices: "DevicesPage.qml",
        authenticatorSetup: "AuthenticatorSetupScreen.qml", linkComputer: "LinkComputerScreen.qml",
        myQr: "qrc:/varnok/contacts/MyQrScreen.qml",
        chatBackup: "qrc:/varnok/backup/ChatBackupPage.qml",
        backupKeySetup: "qrc:/varnok/backup/BackupKeySetupPage.qml",
        followLists: "qrc:/varnok/profiles_public/FollowListsScreen.qml",
        profileViews: "qrc:/varnok/profiles_public/ProfileViewsScreen.qml",
        callHours: "qrc:/varnok/profiles_public/CallHoursScreen.qml",
        verified: "qrc:/varnok/profiles_public/VerifiedScreen.qml",
        shelfEditor: "qrc:/varnok/profiles_public/ShelfEditor.qml",
        shelfAll: "qrc:/varnok/profiles_public/ShelfAllScreen.qml",
        shareProfile: "qrc:/varnok/profiles_public/ShareProfileScreen.qml",
        addProfile: "qrc:/varnok/profiles_public/AddProfileScreen.qml",
        wallet: "qrc:/varnok/profiles_public/WalletScreen.qml",
        liveRoom: "qrc:/varnok/profiles_public/LiveRoomScreen.qml",
        liveList: "qrc:/varnok/profiles_public/LiveListScreen.qml",
        goLive: "qrc:/varnok/profiles_public/GoLiveScreen.qml"
    })

    readonly property var creatorPages: ({
        creatorTools: "CreatorToolsScreen.qml", analytics: "AnalyticsScreen.qml",
        reelAnalytics: "ReelAnalyticsScreen.qml", scheduled: "ScheduledScreen.qml",
        moderators: "ModeratorsScreen.qml", moderating: "ModeratingScreen.qml",
        commentQueue: "CommentQueueScreen.qml"
    })

    readonly property var discoverPages: ({
        blockedWords: "BlockedWordsScreen.qml", communityRules: "CommunityRulesScreen.qml",
        adsSettings: "AdsSettingsPage.qml", discoverSearch: "DiscoverSearchPage.qml",
        reels: "ReelsScreen.qml", reelCamera: "ReelCameraScreen.qml",
        clipEditor: "ClipEditorScreen.qml", clipsPreview: "ClipsPreview.qml",
        coverPicker: "CoverPickerScreen.qml",
        overlayEditor: "OverlayEditorScreen.qml", captionsReview: "CaptionsReviewScreen.qml",
        drafts: "DraftsScreen.qml", creatorSettings: "CreatorSettingsScreen.qml",
        newReel: "NewReelScreen.qml", studio: "StudioScreen.qml",
        publicProfileForm: "PublicProfileForm.qml", followRequests: "FollowRequestsScreen.qml",
        savedReels: "SavedReelsScreen.qml", library: "LibraryScreen.qml",
        libraryBox: "LibraryBoxPage.qml", activity: "ActivityScreen.qml",
        studioPrivateBox: "StudioPrivateBox.qml"
    })

    Connections {
        target: app.appState.navigator
        function onPushed(kind, model) {
            const pages = {addAccount: addAccountPage, restore: restorePage,
                           publicProfile: publicProfilePage, editProfile: editProfilePage,
                           callScreen: callScreenPage, groupCallScreen: groupCallScreenPage}
            const creatorFile = app.creatorPages[kind]
            if (creatorFile !== undefined) {
                navigator.push(settingsPage, {model: model,
                                              page: "qrc:/varnok/creator/" + creatorFile})
                return
            }
            if (kind === "filterEditor") {
                navigator.push(settingsPage, {model: model,
                                              page: "qrc:/varnok/filters/FilterEditorScreen.qml"})
                return
            }
            if (app.discoverPages[kind] !== undefined) {
                navigator.push(settingsPage, {model: model,
                                              page: "qrc:/varnok/discover/" + app.discoverPages[kind]})
                return
            }
            if (pages[kind] === undefined) {
                const file = app.settingsPages[kind] || "SettingsStandInPage.qml"
                const page = file.startsWith("qrc:") ? file : "qrc:/varnok/settings/" + file
                navigator.push(settingsPage, {model: model, page: page})
                return
            }
            navigator.push(pages[kind], {model: model})
        }
        function onPopped(model) {
            const page = navigator.find(function(item) { return item.model === model })
            if (page !== null)
                navigator.pop(navigator.get(page.StackView.index - 1))
        }
        function onPoppedAll() {
            if (navigator.depth > 1)
                navigator.pop(null)
        }
    }

    // The window-level overlays (sheets, dialogs) above every page, as the navigator holds them.
    Repeater {
        model: app.appState.navigator.overlays
        delegate: Loader {
            required property var modelData
            x: 0
            y: 0
            width: app.width
            height: app.height
            visible: !app.appState.lockGate.covered
            enabled: !app.appState.lockGate.covered
            Component.onCompleted: {
                const file = app.overlayFiles[modelData.kind]
                if (file === "AccountsSheet.qml")
                    setSource("qrc:/varnok/shell/" + file,
                              {model: modelData.model, businessLine: app.businessLine})
                else if (file !== undefined)
                    setSource("qrc:/varnok/shell/" + file, {model: modelData.model})
            }
        }
    }
    // The accounts sheet's line under a business slot's name.
    readonly property Component businessLine: Component { BusinessAccountBadge {} }
    readonly property var overlayFiles: ({accountsSheet: "AccountsSheet.qml",
                                          joinSheet: "JoinSheetOverlay.qml"})

    // The reels screens' sheets and dialogs, above every page.
    OverlayHost {
        anchors.fill: parent
        visible: !app.appState.lockGate.covered
        enabled: !app.appState.lockGate.covered
        home: app.appState.phase === "signedIn" ? app.appState.home : null
    }

    // Under the app lock, which hides what a bar says as it hides the screens.
    SnackHost {
        anchors.fill: parent
        visible: !app.appState.lockGate.covered
        messenger: app.appState.messenger
    }

    // The app lock: covers everything while locked, popups too, and asks the device to unlock.
    AppLockGate {
        model: app.appState.lockGate
    }
    Loader {
        active: app.appState.lockPrompt !== null
        sourceComponent: Item {
            DeviceLockPromptView {
                prompt: app.appState.lockPrompt
            }
        }
    }
}

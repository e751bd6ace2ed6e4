#pragma once

#include "chat/chat_list_model.h"
#include "contacts/open_chat_with.h"
#include "l10n/catalogue.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class ChatScreenEngine;
class ChatTabScreens;
class ConversationCalls;
class ExpressionStore;
class Clock;
class FrameClock;
class HttpMessagingApi;
struct GroupPreview;
class SafetySource;
class SnackMessenger;
class Timers;
struct ConversationFeatures;

// The chats tab's navigation: makes the model of each screen it opens and tells its QML stack
// to show it; a screen that does not exist yet is not opened.
class ChatTab : public QObject, public ChatListNavigator, public ChatOpener {
    Q_OBJECT
    Q_PROPERTY(QObject* list READ list CONSTANT)
    // The customer inbox's entry above the list, shown on a business seat's device.
    Q_PROPERTY(QObject* businessEntry READ businessEntry CONSTANT)
    // A screen stands above the list: it owns the whole window, so the shell hides its bars.
    Q_PROPERTY(bool covering READ covering NOTIFY coveringChanged)

public:
    ChatTab(ChatScreenEngine& engine, BuildContext ctx, Clock& clock, Timers& timers,
            SafetySource* safety, FrameClock* frames, std::function<int()> wallpaper = {},
            ConversationCalls* calls = nullptr, QObject* parent = nullptr);
    ~ChatTab() override;

    QObject* list() { return list_; }
    // The app settings' automatic photo loading, read as each conversation opens; on without it.
    void setAutoPhotos(std::function<bool()> read) { autoPhotos_ = std::move(read); }
    bool covering() const { return !shown_.isEmpty(); }
    // The messaging client of this tab's own chat; without one no open-group feature shows.
    void setMessagingClient(std::shared_ptr<HttpMessagingApi> client);
    // The chat's emoji, GIF and sticker store: conversations then show the panel.
    void setExpressions(ExpressionStore* store) { expressions_ = store; }

    bool openThread(const QString& conversationId) override;
    bool openNewChat() override;
    bool openSearch() override;
    bool openArchived() override;
    bool openRequests() override;
    bool openFolders() override;
    bool createFolder() override;
    bool editFolder(const QString& folderId) override;
    bool addToFolder(const QString& conversationId) override;
    bool togglePin(const QString& conversationId, std::function<void()> failed) override;
    void showConversation(const QString& conversationId, bool replace) override;

    // The username sheet over the new-chat screen; a result opens that chat in its place.
    Q_INVOKABLE void openUsernameSheet();
    // The search of open groups, from the new-chat screen.
    Q_INVOKABLE void openPublicGroups();
    // The join sheet of an invite link's token or of a preview the search found; `onJoined`
    // gets the joined conversation.
    void openJoinSheet(std::optional<QString> token, std::optional<GroupPreview> found,
                       std::function<void(const QString&)> onJoined);
    // Everything shared in a chat.
    void openSharedMedia(const QString& conversationId);
    // A group's openness settings, invite links and join requests, for its admins.
    void openOpennessSettings(const QString& conversationId);
    void openInviteLinks(const QString& conversationId);
    void openJoinRequests(const QString& conversationId);
    // The new-group screen in place of the new-chat screen.
    Q_INVOKABLE void openNewGroup();
    // The username sheet over the new-group screen; a result joins the group's members.
    Q_INVOKABLE void openGroupUsernameSheet(QObject* group);
    // The info screen of a chat, a group's or the contact's, and a safety number; `from` (a
    // conversation) reads its safety state again when the screen closes.
    void openInfo(const QString& conversationId, QObject* from = nullptr);
    void openSafetyNumber(const QString& conversationId, std::optional<QString> member,
                          QObject* from = nullptr);
    // The stack dropped a screen; its model goes with it.
    Q_INVOKABLE void closed(QObject* model);
    // The key for going back: the screen on top leaves as its back button makes it; false with
    // only the list shown.
    Q_INVOKABLE bool goBack();
    // Where the list and every screen opened from now on show their snack texts; none keeps
    // them in their models only.
    void setMessenger(SnackMessenger* messenger);

signals:
    // kind: "conversation", "newChat", "newGroup" or "usernameSheet"; "search", "archived" and
    // "requests"; "publicGroups" and the sheet "joinGroup";
    // "openGroupSettings", "inviteLinks", "joinRequests", "sharedMedia", "mediaViewer" and
    // "protectedVideo"; the topic and folder screens add "topics", "groupInfo", "topicsEditor",
    // "folders", "folderEdit", "folderName", "folderLimit" and "addToFolder"; the info screens
    // "contactInfo" and "safetyNumber".
    void show(const QString& kind, QObject* model, bool replace);
    void coveringChanged();
    // The QML stack takes its top screen off through that screen's own back.
    void backRequested();
    // Back to the list: the chat behind the screen is gone.
    void firstPageRequested();

private slots:
    // A screen model's `snack` changed: its text goes to the window's bar.
    void relaySnack();

private:
    // Follows the model's `snack` text when it has one.
    void routeSnack(QObject* model);
    void conversation(const QString& conversationId, std::optional<QString> topicId, bool replace);
    // Hands a screen's model to the stack; every shown screen counts until its model is closed.
    void present(const QString& kind, QObject* model, bool replace);
    static bool isOverlay(const QString& kind);
    QObject* businessEntry() const;
    // The customer inbox of the running business seat; its cases open here as conversations.
    void openBusinessInbox();
    void openGroupInfo(const QString& conversationId, QObject* from);
    void openContactInfo(const QString& conversationId, QObject* from);
    void openAddMemberSheet(QObject* groupInfo);
    // The shared-media preview of an info screen, leading to the shared media screen.
    QObject* sharedSection(const QString& conversationId);
    // Plays a protected chat's video in the protected player, over the tab.
    std::function<void(QString, QString)> protectedPlayer();

    QPointer<ChatScreenEngine> engine_;
    BuildContext ctx_;
    Clock& clock_;
    Timers& timers_;
    QPointer<SafetySource> safety_;
    QPointer<FrameClock> frames_;
    // The app settings' wallpaper index, read as each conversation opens; 0 without settings.
    std::function<int()> wallpaper_;
    std::function<bool()> autoPhotos_;
    ExpressionStore* expressions_ = nullptr;
    // The account's calls; none while no call manager exists.
    QPointer<ConversationCalls> calls_;
    QPointer<SnackMessenger> messenger_;
    std::shared_ptr<HttpMessagingApi> client_;
    ChatListModel* list_;
    QObject* businessEntry_ = nullptr;
    ChatTabScreens* screens_;
    QSet<QObject*> shown_;
    // Info and safety screens opened over a conversation, with that conversation.
    QHash<QObject*, QPointer<QObject>> openedFrom_;
};

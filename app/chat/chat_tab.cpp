/*
 * Builds the models behind the chats tab's screens, sheets and dialogs and hands them to the QML
 * side with the `show` signal. Full screens go through present, which counts them in `shown_`
 * until closed is called with the same model; sheets and dialogs emit `show` directly, so the list
 * does not count as covered. The models' snack texts are relayed to the window's messenger. Most
 * models have the tab as parent, which is what lets closed delete them.
 */
#include "chat/chat_tab.h"

#include "business/audit_screen.h"
#include "business/business_settings_screen.h"
#include "business/case_panel.h"
#include "business/customer_view.h"
#include "business/inbox_screens.h"
#include "business/seats_screen.h"
#include "chat/chat_screen_engine.h"
#include "chat/chat_tab_screens.h"
#include "chat/conversation_model.h"
#include "chat/folders/folder_screens.h"
#include "chat/frame_clock.h"
#include "chat/search_model.h"
#include "chat/shared/media_viewer_model.h"
#include "chat/shared/shared_media_model.h"
#include "chat/thread_list_models.h"
#include "contacts/contact_info_model.h"
#include "contacts/group_info_model.h"
#include "contacts/group_link_models.h"
#include "contacts/new_chat_model.h"
#include "contacts/new_group_model.h"
#include "contacts/open_groups.h"
#include "contacts/openness_models.h"
#include "contacts/public_groups_model.h"
#include "contacts/safety_number_model.h"
#include "l10n/chat/chat_l10n.h"
#include "media/protected_video_model.h"
#include "platform/detach.h"
#include "platform/harness.h"
#include "shell/snack_messenger.h"
#include "shell/window_sayer.h"

#include <QCoro/QCoroTask>
#include <QMetaMethod>
#include <QMetaProperty>

// The engine, safety source, frame clock and calls are held as QPointers that turn null when their
// objects die, so the methods test the ones they need before use. `clock_` and `timers_` are plain
// references and must outlive the tab.
ChatTab::ChatTab(ChatScreenEngine& engine, BuildContext ctx, Clock& clock, Timers& timers,
                 SafetySource* safety, FrameClock* frames, std::function<int()> wallpaper,
                 ConversationCalls* calls, QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , ctx_(ctx)
    , clock_(clock)
    , timers_(timers)
    , safety_(safety)
    , frames_(frames)
    , wallpaper_(std::move(wallpaper))
    , calls_(calls)
    , list_(new ChatListModel(engine, ctx, clock, this, this))
    , screens_(new ChatTabScreens(
          engine, ctx, clock, this,
          [this](const QString& kind, QObject* model) {
              // Dialogs and sheets stand over the list without covering the window.
              if (isOverlay(kind)) {
                  // Done by hand because present is skipped here: it would also add the model to
                  // `shown_`, and `covering` would turn true for a dialog.
                  routeSnack(model);
                  emit show(kind, model, false);
              } else
                  present(kind, model, false);
          },
          [this](const QString& id, std::optional<QString> topic) {
              conversation(id, std::move(topic), false);
          },
          [this](const QString& id) { openGroupInfo(id, nullptr); }, this)) {
    list_->watchMuteEnds(clock, timers);
    businessEntry_ = new BusinessInboxEntryModel(
        ctx_, [this] { openBusinessInbox(); }, this);
}

QObject* ChatTab::businessEntry() const {
    return businessEntry_;
}

void ChatTab::openBusinessInbox() {
    if (!engine_)
        return;
    // Cases open with `replace` false, so the inbox stays in the stack under the conversation.
    auto* inbox = new BusinessInboxModel(
        std::make_unique<ScreenCaseChat>(*engine_), ctx_,
        [this](const QString& id) { conversation(id, std::nullopt, false); }, this);
    connect(inbox, &BusinessInboxModel::seatsAsked, this, [this] {
        // The audit callback is handed over as a plain std::function, which Qt does not disconnect
        // when the tab dies, so it holds a QPointer and tests it when called. The surrounding
        // connections need no such check, as `this` is their context object.
        QPointer<ChatTab> self(this);
        const auto audit = [self] {
            if (self)
                self->present(QStringLiteral("businessAudit"),
                              new AuditScreenModel(self->ctx_, self), false);
        };
        present(QStringLiteral("businessSeats"),
                new SeatsScreenModel(ctx_, clock_, timers_, audit, this), false);
    });
    connect(inbox, &BusinessInboxModel::settingsAsked, this, [this] {
        present(QStringLiteral("businessSettings"), new BusinessSettingsModel(ctx_, this), false);
    });
    present(QStringLiteral("businessInbox"), inbox, false);
}

// A kind missing from this list is presented as a full screen, so a new dialog or sheet raised
// through ChatTabScreens has to be added here to keep `covering` unchanged.
bool ChatTab::isOverlay(const QString& kind) {
    return kind == u"folderName" || kind == u"folderLimit" || kind == u"addToFolder" ||
           kind == u"joinGroup";
}

void ChatTab::setMessagingClient(std::shared_ptr<HttpMessagingApi> client) {
    client_ = std::move(client);
}

void ChatTab::openPublicGroups() {
    if (!client_)
        return;
    auto* model = new PublicGroupsModel(client_, ctx_, this);
    // A group found by search has a preview but no token. Once it is joined, the callback sends
    // the stack back to the list, leaving the search and new-chat screens.
    connect(model, &PublicGroupsModel::joinAsked, this, [this](const GroupPreview& preview) {
        QPointer<ChatTab> self(this);
        openJoinSheet(std::nullopt, preview, [self](const QString&) {
            if (self)
                emit self->firstPageRequested();
        });
    });
    present(QStringLiteral("publicGroups"), model, false);
}

// The returned function may be kept longer than the tab lives; after that it does nothing.
std::function<void(QString, QString)> ChatTab::protectedPlayer() {
    QPointer<ChatTab> self(this);
    return [self](QString file, QString title) {
        if (!self)
            return;
        self->present(QStringLiteral("protectedVideo"),
                      new ProtectedVideoModel(std::move(file), std::move(title),
                                              &L10nContext::chatL10n(self->ctx_), self),
                      false);
    };
}

// Uses `engine_` without a test, so callers check it first, as openContactInfo and openGroupInfo
// do. The section is made without a parent and goes straight to the info model's setShared.
QObject* ChatTab::sharedSection(const QString& conversationId) {
    auto* section = new SharedSectionModel(*engine_, conversationId, ctx_);
    connect(section, &SharedSectionModel::openAsked, this, &ChatTab::openSharedMedia);
    return section;
}

void ChatTab::openSharedMedia(const QString& conversationId) {
    if (!engine_)
        return;
    auto* model = new SharedMediaModel(*engine_, conversationId, ctx_, clock_, this);
    model->setProtectedPlayer(protectedPlayer());
    connect(model, &SharedMediaModel::mediaAsked, this, [this, model](const QString& id) {
        // The message is looked up when it is asked for, not when the screen opens, so an id the
        // model cannot resolve opens nothing.
        const std::optional<ChatMessage> message = model->mediaMessage(id);
        if (!engine_ || !message)
            return;
        present(QStringLiteral("mediaViewer"),
                new MediaViewerModel(*engine_, *message, ctx_, clock_, this), false);
    });
    present(QStringLiteral("sharedMedia"), model, false);
}

void ChatTab::openOpennessSettings(const QString& conversationId) {
    if (!engine_ || !client_)
        return;
    present(QStringLiteral("openGroupSettings"),
            new OpenGroupSettingsModel(client_, *engine_, conversationId, ctx_, this), false);
}

void ChatTab::openInviteLinks(const QString& conversationId) {
    if (!client_)
        return;
    auto* model = new InviteLinksModel(client_, conversationId, ctx_, this);
    present(QStringLiteral("inviteLinks"), model, false);
    // Loading starts after the screen has been handed over, so the screen does not wait for the
    // links to arrive. The join requests and the join sheet follow the same order.
    detach(model, model->load(), QStringLiteral("invite links"));
}

void ChatTab::openJoinRequests(const QString& conversationId) {
    if (!engine_ || !client_)
        return;
    auto* model = new JoinRequestsModel(client_, *engine_, conversationId, ctx_, this);
    present(QStringLiteral("joinRequests"), model, false);
    detach(model, model->load(), QStringLiteral("join requests"));
}

void ChatTab::openJoinSheet(std::optional<QString> token, std::optional<GroupPreview> found,
                            std::function<void(const QString&)> onJoined) {
    if (!client_)
        return;
    auto* model = new JoinGroupSheetModel(client_, engine_, ctx_, std::move(onJoined),
                                          std::move(token), std::move(found), this);
    // A sheet does not pass through present, so its messenger and snack connection are set here.
    // The messenger may still be null at this point.
    model->setMessenger(messenger_);
    routeSnack(model);
    emit show(QStringLiteral("joinGroup"), model, false);
    detach(model, model->load(), QStringLiteral("group preview"));
}

ChatTab::~ChatTab() = default;

bool ChatTab::openThread(const QString& conversationId) {
    // The result is true whatever ChatTabScreens then does, and the folder methods below answer
    // the same way. openNewChat, openSearch, openArchived and openRequests return false once the
    // engine is gone.
    screens_->openThread(conversationId);
    return true;
}

bool ChatTab::openFolders() {
    screens_->folders().openFolders();
    return true;
}

bool ChatTab::createFolder() {
    screens_->folders().createFolderFlow();
    return true;
}

bool ChatTab::editFolder(const QString& folderId) {
    screens_->folders().editFolder(folderId);
    return true;
}

bool ChatTab::addToFolder(const QString& conversationId) {
    screens_->folders().showAddToFolder(conversationId);
    return true;
}

bool ChatTab::togglePin(const QString& conversationId, std::function<void()> failed) {
    // True does not mean that the pin changed; a failure is left to the `failed` callback.
    screens_->folders().togglePinChat(conversationId, std::move(failed));
    return true;
}

bool ChatTab::openNewChat() {
    if (!engine_)
        return false;
    NewChatTargets targets;
    targets.newGroup = true;
    // Offered only with a client, because openPublicGroups does nothing without one.
    targets.openGroups = bool(client_);
    auto* model = new NewChatModel(*engine_, ctx_, *this, targets, this);
    present(QStringLiteral("newChat"), model, false);
    return true;
}

bool ChatTab::openSearch() {
    if (!engine_)
        return false;
    present(QStringLiteral("search"), new SearchScreenModel(*engine_, ctx_, clock_, *this, this),
            false);
    return true;
}

bool ChatTab::openArchived() {
    if (!engine_)
        return false;
    present(QStringLiteral("archived"), new ArchivedModel(*engine_, ctx_, clock_, this, this),
            false);
    return true;
}

bool ChatTab::openRequests() {
    if (!engine_)
        return false;
    present(QStringLiteral("requests"), new RequestsModel(*engine_, ctx_, clock_, this, this),
            false);
    return true;
}

void ChatTab::showConversation(const QString& conversationId, bool replace) {
    conversation(conversationId, std::nullopt, replace);
}

// The common way into a chat, used by the list, the topic screens and the business inbox. Without
// a `topicId` the model is made for the chat as a whole.
void ChatTab::conversation(const QString& conversationId, std::optional<QString> topicId,
                           bool replace) {
    if (!engine_)
        return;
    ConversationFeatures features;
    features.wallpaper = wallpaper_ ? wallpaper_() : 0;
    features.calls = calls_;
    features.composer.voice = true;
    features.composer.attach = true;
    features.composer.videoNote = callsHere();
    features.autoPhotos = autoPhotos_ ? autoPhotos_() : true;
    features.expressions = expressions_;
    features.showProtectedVideo = protectedPlayer();
    // The toggle needs a store to fill the panel, so it follows whether one was set before the
    // conversation opened.
    features.composer.panelToggle = expressions_ != nullptr;
    auto* model = new ConversationModel(*engine_, conversationId, std::move(topicId), safety_, ctx_,
                                        clock_, timers_, frames_, features, this);
    // A seat device's case strip; it shows only in a customer's chat, and its failed writes
    // reach the window's snack bar.
    auto* panel =
        new CasePanelModel(conversationId, ctx_, std::make_unique<ScreenCaseChat>(*engine_), model);
    // present follows only the model it is given, so the nested panel needs its own connection.
    // The panel and the customer marks are children of the conversation model and are deleted with
    // it.
    routeSnack(panel);
    model->setCasePanel(panel);
    model->setCustomerMarks(new CustomerMarksModel(conversationId, ctx_, model));
    // The model passes itself as `from`, so that closed can find it and refresh its safety state
    // when the info screen goes.
    connect(model, &ConversationModel::infoRequested, this,
            [this, model](const QString& id, bool) { openInfo(id, model); });
    connect(model, &ConversationModel::safetyNumberRequested, this,
            [this, model](const QString& id) { openSafetyNumber(id, std::nullopt, model); });
    present(QStringLiteral("conversation"), model, replace);
}

void ChatTab::openInfo(const QString& conversationId, QObject* from) {
    if (!engine_)
        return;
    // A thread the engine does not know has no value here and falls through to the contact screen.
    const auto t = engine_->thread(conversationId);
    if (t && t->isGroup())
        openGroupInfo(conversationId, from);
    else
        openContactInfo(conversationId, from);
}

void ChatTab::openContactInfo(const QString& conversationId, QObject* from) {
    if (!engine_)
        return;
    auto* model = new ContactInfoModel(*engine_, conversationId, ctx_, clock_, timers_, this);
    // No `from` is given here, so closing the safety number refreshes nothing by itself. The
    // conversation is refreshed one step later, when this info screen, which is recorded with its
    // `from`, closes.
    connect(model, &ContactInfoModel::safetyRequested, this,
            [this](const QString& id) { openSafetyNumber(id, std::nullopt); });
    model->setShared(sharedSection(conversationId));
    openedFrom_.insert(model, from);
    present(QStringLiteral("contactInfo"), model, false);
}

void ChatTab::openGroupInfo(const QString& conversationId, QObject* from) {
    if (!engine_)
        return;
    auto* model =
        new GroupInfoModel(*engine_, conversationId, ctx_, clock_, timers_, screens_, this);
    connect(model, &GroupInfoModel::safetyRequested, this,
            [this](const QString& id, const QString& member) { openSafetyNumber(id, member); });
    connect(model, &GroupInfoModel::left, this, &ChatTab::firstPageRequested);
    connect(model, &GroupInfoModel::addMemberAsked, this,
            [this, model] { openAddMemberSheet(model); });
    model->setShared(sharedSection(conversationId));
    // The openness settings, invite links and join requests all need the client, so without one
    // the whole section is left out.
    if (client_) {
        auto* section = new OpenGroupSectionModel(*engine_, conversationId, ctx_);
        connect(section, &OpenGroupSectionModel::settingsAsked, this,
                &ChatTab::openOpennessSettings);
        connect(section, &OpenGroupSectionModel::inviteLinksAsked, this, &ChatTab::openInviteLinks);
        connect(section, &OpenGroupSectionModel::joinRequestsAsked, this,
                &ChatTab::openJoinRequests);
        model->setOpenGroup(section);
    }
    openedFrom_.insert(model, from);
    present(QStringLiteral("groupInfo"), model, false);
}

// Does nothing without a safety source. `member` picks one person of a group; the conversation and
// contact screens pass none.
void ChatTab::openSafetyNumber(const QString& conversationId, std::optional<QString> member,
                               QObject* from) {
    if (!engine_ || !safety_)
        return;
    auto* model =
        new SafetyNumberModel(*engine_, *safety_, conversationId, std::move(member), ctx_, this);
    openedFrom_.insert(model, from);
    present(QStringLiteral("safetyNumber"), model, false);
}

void ChatTab::openAddMemberSheet(QObject* groupInfo) {
    // The cast gives null for a null pointer or another type of object, and then no sheet opens.
    auto* target = qobject_cast<GroupInfoModel*>(groupInfo);
    if (!engine_ || !target)
        return;
    auto* sheet = new NewChatSheetModel(engine_, ctx_, target->addSheetTitle(),
                                        target->addSheetAction(), this);
    // `target` is the context object, so if the group screen's model is deleted while the sheet is
    // open, the connection goes too and the captured pointer is not used.
    connect(sheet, &NewChatSheetModel::finished, target,
            [target](const QString& account, const QString& handle) {
                target->addMember(account, handle);
            });
    emit show(QStringLiteral("usernameSheet"), sheet, false);
}

void ChatTab::setMessenger(SnackMessenger* messenger) {
    // The list exists before any messenger, so it is connected on the first call. Later calls only
    // swap the pointer, which relaySnack reads at the moment a text arrives.
    const bool first = !messenger_;
    messenger_ = messenger;
    if (first)
        routeSnack(list_);
}

// Looks for `snack` by name through the meta-object, so models need no common base class to take
// part. A model without the property, or with one that has no notify signal, is left alone.
void ChatTab::routeSnack(QObject* model) {
    if (!model)
        return;
    const QMetaObject* meta = model->metaObject();
    const int index = meta->indexOfProperty("snack");
    if (index < 0 || !meta->property(index).hasNotifySignal())
        return;
    // The slot is found by its text signature, so renaming relaySnack means changing this string
    // too. Connecting by QMetaMethod is also what lets Qt::UniqueConnection spot a repeat, which
    // it cannot do for lambdas.
    const QMetaMethod relay = metaObject()->method(metaObject()->indexOfSlot("relaySnack()"));
    connect(model, meta->property(index).notifySignal(), this, relay, Qt::UniqueConnection);
}

void ChatTab::relaySnack() {
    // sender() is set only while a signal is being delivered, so a direct call to this slot shows
    // nothing.
    const QObject* from = sender();
    if (messenger_ && from)
        messenger_->show(from->property("snack").toString());
}

void ChatTab::present(const QString& kind, QObject* model, bool replace) {
    routeSnack(model);
    if (auto* sayer = dynamic_cast<WindowSayer*>(model))
        sayer->setMessenger(messenger_);
    // Taken before the insert so that the signal marks only a real change: the first screen moves
    // the count from 0 to 1 and emits, a second moves it from 1 to 2 and does not.
    const bool was = covering();
    // Must come before `show`. If the stack closes a replaced screen during that signal, the new
    // model is already counted, so `covering` does not drop to false in between.
    shown_.insert(model);
    emit show(kind, model, replace);
    if (covering() != was)
        emit coveringChanged();
}

void ChatTab::closed(QObject* model) {
    const bool was = covering();
    // Sheets and dialogs were never inserted, and removing them here has no effect.
    shown_.remove(model);
    // The conversation below reads the verifier again: a mark may have changed.
    if (const QPointer<QObject> from = openedFrom_.take(model))
        if (auto* conversation = qobject_cast<ConversationModel*>(from.data()))
            conversation->refreshSafety();
    // Only direct children of the tab are deleted; a model with another parent is left to that
    // parent. Deletion is deferred because code using the model may still be running when this is
    // called.
    if (model && model->parent() == this)
        model->deleteLater();
    if (covering() != was)
        emit coveringChanged();
}

bool ChatTab::goBack() {
    if (!covering())
        return false;
    // This only asks; `shown_` changes when the stack reports the dropped screen through closed.
    emit backRequested();
    return true;
}

void ChatTab::openUsernameSheet() {
    if (!engine_)
        return;
    auto* sheet = new NewChatSheetModel(engine_, ctx_, std::nullopt, std::nullopt, this);
    connect(
        sheet, &NewChatSheetModel::finished, this,
        [this](const QString& account, const QString& handle) {
            if (!engine_)
                return;
            const std::optional<QString> username =
                handle.isEmpty() ? std::nullopt : std::optional(handle);
            // The lambda captures nothing on purpose: its parameters are copied into the coroutine
            // frame, while captures would live in the local `open`, which is gone once this
            // handler returns, even if the coroutine is still waiting.
            const auto open = [](QPointer<ChatScreenEngine> engine, ChatTab* tab, QString locale,
                                 QString account,
                                 std::optional<QString> username) -> QCoro::Task<void> {
                if (!engine)
                    co_return;
                auto opening = openChatWith(*engine, *tab, locale, account, true, username);
                co_await std::move(opening);
            };
            detach(this,
                   open(engine_, this, L10nContext::chatL10n(ctx_).localeName(), account, username),
                   QStringLiteral("open chat"));
        });
    emit show(QStringLiteral("usernameSheet"), sheet, false);
}

void ChatTab::openNewGroup() {
    if (!engine_)
        return;
    auto* model = new NewGroupModel(*engine_, ctx_, *this, this);
    // `replace` is true, so the group screen takes the place of the one on top, whose model stays
    // counted until closed receives it.
    present(QStringLiteral("newGroup"), model, true);
}

void ChatTab::openGroupUsernameSheet(QObject* group) {
    auto* target = qobject_cast<NewGroupModel*>(group);
    if (!engine_ || !target)
        return;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    auto* sheet = new NewChatSheetModel(engine_, ctx_, chat.addByUsername(), chat.add(), this);
    // As in openAddMemberSheet, the target is the context, so a result that comes after the group
    // model is deleted is dropped.
    connect(sheet, &NewChatSheetModel::finished, target,
            [target](const QString& account, const QString& handle) {
                target->addPerson(account, handle);
            });
    emit show(QStringLiteral("usernameSheet"), sheet, false);
}

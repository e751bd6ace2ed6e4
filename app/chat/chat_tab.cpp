#include "chat/chat_tab.h"

#include "chat/chat_screen_engine.h"
#include "chat/chat_tab_screens.h"
#include "chat/conversation_model.h"
#include "chat/folders/folder_screens.h"
#include "chat/frame_clock.h"
#include "contacts/contact_info_model.h"
#include "contacts/group_info_model.h"
#include "contacts/new_chat_model.h"
#include "contacts/new_group_model.h"
#include "contacts/safety_number_model.h"
#include "l10n/chat/chat_l10n.h"
#include "platform/detach.h"
#include "platform/harness.h"
#include "shell/snack_messenger.h"
#include "shell/window_sayer.h"

#include <QCoro/QCoroTask>
#include <QMetaMethod>
#include <QMetaProperty>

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
}

bool ChatTab::isOverlay(const QString& kind) {
    return kind == u"folderName" || kind == u"folderLimit" || kind == u"addToFolder";
}

ChatTab::~ChatTab() = default;

bool ChatTab::openThread(const QString& conversationId) {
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
    screens_->folders().togglePinChat(conversationId, std::move(failed));
    return true;
}

bool ChatTab::openNewChat() {
    if (!engine_)
        return false;
    NewChatTargets targets;
    targets.newGroup = true;
    auto* model = new NewChatModel(*engine_, ctx_, *this, targets, this);
    present(QStringLiteral("newChat"), model, false);
    return true;
}

void ChatTab::showConversation(const QString& conversationId, bool replace) {
    conversation(conversationId, std::nullopt, replace);
}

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
    auto* model = new ConversationModel(*engine_, conversationId, std::move(topicId), safety_, ctx_,
                                        clock_, timers_, frames_, features, this);
    connect(model, &ConversationModel::infoRequested, this,
            [this, model](const QString& id, bool) { openInfo(id, model); });
    connect(model, &ConversationModel::safetyNumberRequested, this,
            [this, model](const QString& id) { openSafetyNumber(id, std::nullopt, model); });
    present(QStringLiteral("conversation"), model, replace);
}

void ChatTab::openInfo(const QString& conversationId, QObject* from) {
    if (!engine_)
        return;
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
    connect(model, &ContactInfoModel::safetyRequested, this,
            [this](const QString& id) { openSafetyNumber(id, std::nullopt); });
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
    openedFrom_.insert(model, from);
    present(QStringLiteral("groupInfo"), model, false);
}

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
    auto* target = qobject_cast<GroupInfoModel*>(groupInfo);
    if (!engine_ || !target)
        return;
    auto* sheet = new NewChatSheetModel(engine_, ctx_, target->addSheetTitle(),
                                        target->addSheetAction(), this);
    connect(sheet, &NewChatSheetModel::finished, target,
            [target](const QString& account, const QString& handle) {
                target->addMember(account, handle);
            });
    emit show(QStringLiteral("usernameSheet"), sheet, false);
}

void ChatTab::setMessenger(SnackMessenger* messenger) {
    const bool first = !messenger_;
    messenger_ = messenger;
    if (first)
        routeSnack(list_);
}

void ChatTab::routeSnack(QObject* model) {
    if (!model)
        return;
    const QMetaObject* meta = model->metaObject();
    const int index = meta->indexOfProperty("snack");
    if (index < 0 || !meta->property(index).hasNotifySignal())
        return;
    const QMetaMethod relay = metaObject()->method(metaObject()->indexOfSlot("relaySnack()"));
    connect(model, meta->property(index).notifySignal(), this, relay, Qt::UniqueConnection);
}

void ChatTab::relaySnack() {
    const QObject* from = sender();
    if (messenger_ && from)
        messenger_->show(from->property("snack").toString());
}

void ChatTab::present(const QString& kind, QObject* model, bool replace) {
    routeSnack(model);
    if (auto* sayer = dynamic_cast<WindowSayer*>(model))
        sayer->setMessenger(messenger_);
    const bool was = covering();
    shown_.insert(model);
    emit show(kind, model, replace);
    if (covering() != was)
        emit coveringChanged();
}

void ChatTab::closed(QObject* model) {
    const bool was = covering();
    shown_.remove(model);
    // The conversation below reads the verifier again: a mark may have changed.
    if (const QPointer<QObject> from = openedFrom_.take(model))
        if (auto* conversation = qobject_cast<ConversationModel*>(from.data()))
            conversation->refreshSafety();
    if (model && model->parent() == this)
        model->deleteLater();
    if (covering() != was)
        emit coveringChanged();
}

bool ChatTab::goBack() {
    if (!covering())
        return false;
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
    present(QStringLiteral("newGroup"), model, true);
}

void ChatTab::openGroupUsernameSheet(QObject* group) {
    auto* target = qobject_cast<NewGroupModel*>(group);
    if (!engine_ || !target)
        return;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    auto* sheet = new NewChatSheetModel(engine_, ctx_, chat.addByUsername(), chat.add(), this);
    connect(sheet, &NewChatSheetModel::finished, target,
            [target](const QString& account, const QString& handle) {
                target->addPerson(account, handle);
            });
    emit show(QStringLiteral("usernameSheet"), sheet, false);
}

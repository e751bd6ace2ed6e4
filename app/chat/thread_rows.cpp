/*
 * Builds the rows of chat lists from the engine's threads and runs the actions offered on them.
 * threadRow turns one thread into finished display values, starting from threadFace; a subclass
 * passes the list to setRows, and views read it through data and roleNames. Actions are listed by
 * threadActions and come back to runAction by key, which asks the navigator first about pinning
 * and otherwise starts an engine task. Rows are snapshots, so a change in the engine shows only
 * once a new list is set.
 */
#include "chat/thread_rows.h"

#include "chat/avatar.h"
#include "chat/chat_screen_engine.h"
#include "chat/message_text.h"
#include "chat/short_time.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/plus/plus_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>

namespace {
// The first count that is cut short: 99 still shows as 99, while 100 shows as 99+.
constexpr int kUnreadBadgeCap = 100;
} // namespace

ChatListNavigator::~ChatListNavigator() = default;
// The base navigator answers false throughout, meaning not handled. runAction relies on this for
// togglePin, where false sends the pin on to the engine.
bool ChatListNavigator::openThread(const QString&) {
    return false;
}
bool ChatListNavigator::openNewChat() {
    return false;
}
bool ChatListNavigator::openSearch() {
    return false;
}
bool ChatListNavigator::openArchived() {
    return false;
}
bool ChatListNavigator::openRequests() {
    return false;
}
bool ChatListNavigator::openFolders() {
    return false;
}
bool ChatListNavigator::createFolder() {
    return false;
}
bool ChatListNavigator::editFolder(const QString&) {
    return false;
}
bool ChatListNavigator::addToFolder(const QString&) {
    return false;
}
bool ChatListNavigator::togglePin(const QString&, std::function<void()>) {
    return false;
}

ThreadFace threadFace(const ChatScreenEngine& e, const BuildContext& ctx, const ChatThread& t) {
    ThreadFace f;
    f.group = t.isGroup();
    if (f.group) {
        // A missing and an empty title both give the translated word. Groups return here, so their
        // avatar fields keep the defaults of ThreadFace.
        f.title = t.title && !t.title->isEmpty() ? *t.title : L10nContext::chatL10n(ctx).group();
        return f;
    }
    const QString peer = e.peerOf(t);
    f.title = e.displayNameOf(peer);
    f.avatarSeed = peer;
    // The profile may be missing, and then both helpers below get a null pointer; seed and fill
    // depend on the peer alone.
    const auto profile = e.profileOf(peer);
    f.initials = avatarLetters(peer, profile ? &*profile : nullptr);
    f.fill = avatarFill(peer);
    f.photo = avatarPhoto(profile ? &*profile : nullptr);
    return f;
}

ChatRow threadRow(const ChatScreenEngine& e, const BuildContext& ctx, const ChatThread& t,
                  Time now) {
    const ChatL10n& chat = L10nContext::chatL10n(ctx);
    const QString id = t.conversation.id;
    ChatRow r;
    r.id = id;
    // The strings of face are moved out below, so it must not be read again after that.
    ThreadFace face = threadFace(e, ctx, t);
    r.title = std::move(face.title);
    r.group = face.group;
    r.avatarSeed = std::move(face.avatarSeed);
    r.initials = std::move(face.initials);
    r.fill = face.fill;
    r.photo = std::move(face.photo);
    r.unread = e.unreadCount(id);
    const auto last = e.lastMessage(id);
    if (last) {
        r.time = shortTime(last->sentAt, now, monthNames(chat), chat.yesterday());
        r.timeStrong = r.unread > 0;
    }
    // The order of the branches is their priority: typing hides everything else and a pending
    // welcome hides the last message. The check for no message has to come before the branches
    // that dereference last.
    if (!e.typingIn(id).isEmpty()) {
        r.preview = chat.typing();
        r.previewAccent = true;
    } else if (t.state == ThreadState::waitingForWelcome) {
        r.preview = chat.settingUpEncryptionShort();
    } else if (!last) {
        r.preview = chat.noMessagesYet();
    } else if (last->attachment && e.isIncomingRequest(id)) {
        // messageText is not called here, so words sent along with the attachment stay hidden too.
        r.preview = chat.requestAttachmentHidden();
    } else {
        const QString text = messageText(chat, e, *last);
        // Notices name no sender. Own messages are tested before groups, so mine in a group gets
        // the own-message form and not my display name.
        if (last->system)
            r.preview = text;
        else if (last->out)
            r.preview = chat.previewMine(text);
        else if (r.group)
            r.preview = chat.previewFrom(e.displayNameOf(last->sender), text);
        else
            r.preview = text;
    }
    r.pinned = e.isPinnedChat(id);
    r.favorite = e.isFavorite(id);
    r.muted = e.isMuted(id);
    // At zero both fields keep their defaults. The label gets the full count, so 250 unread shows
    // 99+ while the label is made from 250.
    if (r.unread > 0) {
        r.badge = unreadBadgeText(r.unread);
        r.badgeLabel = chat.unreadCount(r.unread);
    }
    return r;
}

QString unreadBadgeText(int count) {
    return count >= kUnreadBadgeCap ? QStringLiteral("99+") : QString::number(count);
}

QList<ChatAction> threadActions(const ChatScreenEngine& e, const BuildContext& ctx,
                                const QString& id) {
    QList<ChatAction> out;
    const auto t = e.thread(id);
    // An id the engine doesn't know gives an empty list, not an error.
    if (!t)
        return out;
    const ChatL10n& chat = L10nContext::chatL10n(ctx);
    const PlusL10n& plus = L10nContext::plusL10n(ctx);
    const bool favorite = e.isFavorite(id);
    // The keys must match the strings compared in runAction. The text names what a tap will do,
    // while the star shows the present state.
    out.append({QStringLiteral("chat-favorite"),
                favorite ? chat.removeFavorite() : chat.addFavorite(),
                favorite ? QStringLiteral("star") : QStringLiteral("star-outline")});
    // Archived chats and requests can be neither pinned nor put in a folder from here.
    if (!t->archived && !e.isRequest(id)) {
        const bool pinned = e.isPinnedChat(id);
        out.append({QStringLiteral("chat-pin"), pinned ? plus.unpinChat() : plus.pinChat(),
                    pinned ? QStringLiteral("pin") : QStringLiteral("pin-outline")});
        out.append(
            {QStringLiteral("chat-add-to-folder"), plus.addToFolder(), QStringLiteral("folder")});
    }
    out.append({QStringLiteral("chat-archive"),
                t->archived ? chat.moveBackToChats() : chat.archive(),
                t->archived ? QStringLiteral("unarchive") : QStringLiteral("archive")});
    return out;
}

ThreadRowsModel::ThreadRowsModel(ChatScreenEngine& engine, BuildContext ctx,
                                 ChatListNavigator* navigator, QObject* parent)
    : QAbstractListModel(parent)
    , engine_(&engine)
    , ctx_(ctx)
    , navigator_(navigator) {
    // Later calls use navigator_ without a null check, so a default one is owned when none is
    // given. A navigator passed in is not owned and must outlive its use here.
    if (!navigator_) {
        ownNavigator_ = std::make_unique<ChatListNavigator>();
        navigator_ = ownNavigator_.get();
    }
}

ThreadRowsModel::~ThreadRowsModel() = default;

void ThreadRowsModel::setRows(QList<ChatRow> rows) {
    // The rows may change only between these two calls; the reset makes views drop their old
    // indexes and read everything again.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

QList<ChatAction> ThreadRowsModel::actionsFor(const QString& id) const {
    if (!engine_)
        return {};
    return threadActions(*engine_, ctx_, id);
}

int ThreadRowsModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent must give 0 to keep the list flat.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ThreadRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const ChatRow& r = rows_.at(index.row());
    switch (role) {
    case IdRole:
        return r.id;
    case TitleRole:
        return r.title;
    case GroupRole:
        return r.group;
    case SeedRole:
        return r.avatarSeed;
    case InitialsRole:
        return r.initials;
    case FillRole:
        return r.fill;
    case PhotoRole:
        return r.photo;
    case TimeRole:
        return r.time;
    case TimeStrongRole:
        return r.timeStrong;
    case PreviewRole:
        return r.preview;
    case PreviewAccentRole:
        return r.previewAccent;
    case PinnedRole:
        return r.pinned;
    case FavoriteRole:
        return r.favorite;
    case MutedRole:
        return r.muted;
    case UnreadRole:
        return r.unread;
    case BadgeRole:
        return r.badge;
    case BadgeLabelRole:
        return r.badgeLabel;
    default:
        return {};
    }
}

QHash<int, QByteArray> ThreadRowsModel::roleNames() const {
    // Delegates reach a role by these names, so a role added to data needs an entry here as well.
    return {
        {IdRole, "conversationId"}, {TitleRole, "title"},
        {GroupRole, "group"},       {SeedRole, "avatarSeed"},
        {InitialsRole, "initials"}, {FillRole, "fill"},
        {TimeRole, "time"},         {TimeStrongRole, "timeStrong"},
        {PreviewRole, "preview"},   {PreviewAccentRole, "previewAccent"},
        {PinnedRole, "pinned"},     {FavoriteRole, "favorite"},
        {MutedRole, "muted"},       {UnreadRole, "unread"},
        {BadgeRole, "badge"},       {BadgeLabelRole, "badgeLabel"},
        {PhotoRole, "photo"},
    };
}

QVariantList ThreadRowsModel::actionList(const QString& id) const {
    QVariantList out;
    for (const ChatAction& a : actionsFor(id)) {
        // Plain maps let QML read the three values by name without ChatAction being registered.
        out.append(QVariantMap{{QStringLiteral("key"), a.key},
                               {QStringLiteral("text"), a.text},
                               {QStringLiteral("icon"), a.icon}});
    }
    return out;
}

void ThreadRowsModel::showSnack(const QString& text) {
    snack_ = text;
    // The signal goes out even when the text is unchanged, so a second identical failure is
    // announced too.
    emit snackChanged();
}

void ThreadRowsModel::runAction(const QString& id, const QString& key) {
    if (!engine_)
        return;
    ChatScreenEngine& e = *engine_;
    const auto t = e.thread(id);
    if (!t)
        return;
    if (key == u"chat-add-to-folder") {
        navigator_->addToFolder(id);
        return;
    }
    if (key == u"chat-pin") {
        // The callback may run after this model is gone, hence the guarded pointer. The failure
        // text is fetched now, so the callback needs no access to the locale context.
        QPointer<ThreadRowsModel> self(this);
        const QString failed = L10nContext::chatL10n(ctx_).actionFailed();
        if (navigator_->togglePin(id, [self, failed] {
                if (self)
                    self->showSnack(failed);
            }))
            return;
    }
    // Stays empty for an unknown key, which then does nothing. Favorite and archive flip the state
    // read from the engine during this call, not the one stored in the row, so an outdated row
    // can't decide the direction.
    std::optional<QCoro::Task<void>> task;
    if (key == u"chat-favorite")
        task.emplace(e.setFavorite(id, !e.isFavorite(id)));
    else if (key == u"chat-pin")
        task.emplace(e.togglePinChat(id));
    else if (key == u"chat-archive")
        task.emplace(e.setArchived(id, !t->archived));
    if (!task)
        return;
    QPointer<ThreadRowsModel> self(this);
    const QString failed = L10nContext::chatL10n(ctx_).actionFailed();
    // The task is moved out and runs on after this call returns. A failure becomes a snack only if
    // the model still exists by then.
    detach(this, std::move(*task), QStringLiteral("chat list action"),
           [self, failed](const DetachFailure&) {
               if (self)
                   self->showSnack(failed);
           });
}

void ThreadRowsModel::open(const QString& id) {
    // The answer is dropped: with the default navigator, opening a thread does nothing.
    navigator_->openThread(id);
}

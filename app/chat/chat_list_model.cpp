#include "chat/chat_list_model.h"

#include "chat/avatar.h"
#include "chat/chat_screen_engine.h"
#include "chat/message_text.h"
#include "chat/mute_end_timer.h"
#include "chat/short_time.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/plus/plus_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>

namespace {
constexpr int kBadgeCap = 100;

QString chipKey(ChatFilter f) {
    switch (f) {
    case ChatFilter::all:
        return QStringLiteral("filter-chip-all");
    case ChatFilter::unread:
        return QStringLiteral("filter-chip-unread");
    case ChatFilter::favorites:
        return QStringLiteral("filter-chip-favorites");
    case ChatFilter::groups:
        return QStringLiteral("filter-chip-groups");
    }
    return {};
}

const QString kFolderPrefix = QStringLiteral("folder-chip-");
} // namespace

ChatListNavigator::~ChatListNavigator() = default;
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

ChatListModel::ChatListModel(ChatScreenEngine& engine, BuildContext ctx, Clock& clock,
                             ChatListNavigator* navigator, QObject* parent)
    : QAbstractListModel(parent)
    , engine_(&engine)
    , ctx_(ctx)
    , clock_(clock)
    , navigator_(navigator) {
    if (!navigator_) {
        ownNavigator_ = std::make_unique<ChatListNavigator>();
        navigator_ = ownNavigator_.get();
    }
    connect(&engine, &ChatScreenEngine::changed, this, &ChatListModel::rebuild);
    // The list stays while the language changes under it.
    if (ctx_.scope)
        connect(ctx_.scope, &LocaleScope::changed, this, &ChatListModel::rebuild);
    rebuild();
}

ChatListModel::~ChatListModel() = default;

void ChatListModel::watchMuteEnds(Clock& clock, Timers& timers) {
    if (muteEnds_)
        return;
    muteEnds_ = new MuteEndTimer(clock, timers, this);
    connect(muteEnds_, &MuteEndTimer::due, this, &ChatListModel::rebuild);
    rebuild();
}

QString ChatListModel::badgeText(int count) {
    return count >= kBadgeCap ? QStringLiteral("99+") : QString::number(count);
}

ChatRow ChatListModel::rowFor(const ChatThread& t, Time now) const {
    const ChatScreenEngine& e = *engine_;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    const QString id = t.conversation.id;
    ChatRow r;
    r.id = id;
    r.group = t.isGroup();
    if (r.group) {
        r.title = t.title && !t.title->isEmpty() ? *t.title : chat.group();
    } else {
        const QString peer = e.peerOf(t);
        r.title = e.displayNameOf(peer);
        r.avatarSeed = peer;
        const auto profile = e.profileOf(peer);
        r.initials = avatarLetters(peer, profile ? &*profile : nullptr);
        r.fill = avatarFill(peer);
        r.photo = avatarPhoto(profile ? &*profile : nullptr);
    }
    r.unread = e.unreadCount(id);
    const auto last = e.lastMessage(id);
    if (last) {
        r.time = shortTime(last->sentAt, now, monthNames(chat), chat.yesterday());
        r.timeStrong = r.unread > 0;
    }
    if (!e.typingIn(id).isEmpty()) {
        r.preview = chat.typing();
        r.previewAccent = true;
    } else if (t.state == ThreadState::waitingForWelcome) {
        r.preview = chat.settingUpEncryptionShort();
    } else if (!last) {
        r.preview = chat.noMessagesYet();
    } else if (last->attachment && e.isIncomingRequest(id)) {
        r.preview = chat.requestAttachmentHidden();
    } else {
        const QString text = messageText(chat, e, *last);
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
    if (r.unread > 0) {
        r.badge = badgeText(r.unread);
        r.badgeLabel = chat.unreadCount(r.unread);
    }
    return r;
}

void ChatListModel::rebuild() {
    if (!engine_)
        return;
    const ChatScreenEngine& e = *engine_;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    const QList<ChatThread> all = e.threads();
    QList<ChatThread> visible;
    for (const ChatThread& t : all) {
        if (!t.archived)
            visible.append(t);
    }
    archived_ = int(all.size() - visible.size());
    visible_ = int(visible.size());
    requests_ = int(e.requests().size());

    std::optional<ChatFolderView> folder;
    if (folder_) {
        folder = e.folder(*folder_);
        if (!folder)
            folder_.reset();
    }
    const auto shows = [&](const ChatThread& t) {
        const QString& id = t.conversation.id;
        if (folder)
            return folder->chats.contains(id);
        switch (filter_) {
        case ChatFilter::all:
            return true;
        case ChatFilter::unread:
            return e.unreadCount(id) >= 1;
        case ChatFilter::favorites:
            return e.isFavorite(id);
        case ChatFilter::groups:
            return t.isGroup();
        }
        return false;
    };
    QList<ChatThread> kept;
    for (const ChatThread& t : visible) {
        if (shows(t))
            kept.append(t);
    }
    // Pinned chats first in pin order, then the rest in the engine's order.
    QList<ChatThread> ordered;
    for (const QString& id : e.pinnedChats()) {
        for (const ChatThread& t : kept) {
            if (t.conversation.id == id)
                ordered.append(t);
        }
    }
    for (const ChatThread& t : kept) {
        if (!e.isPinnedChat(t.conversation.id))
            ordered.append(t);
    }

    const Time now = clock_.now().toLocal();
    beginResetModel();
    rows_.clear();
    for (const ChatThread& t : ordered)
        rows_.append(rowFor(t, now));
    endResetModel();
    if (muteEnds_) {
        QList<int64_t> ends;
        for (const ChatThread& t : ordered) {
            if (const auto end = e.mutedUntil(t.conversation.id))
                ends.append(*end);
        }
        muteEnds_->watch(ends);
    }

    int unreadThreads = 0;
    int groupThreads = 0;
    for (const ChatThread& t : visible) {
        if (e.unreadCount(t.conversation.id) >= 1)
            ++unreadThreads;
        if (t.isGroup())
            ++groupThreads;
    }
    const auto chip = [&](ChatFilter f, const QString& label, int count) {
        ChatChip c;
        c.key = chipKey(f);
        c.label = label;
        c.count = count;
        c.accessibleName = count >= 1 ? label + QLatin1Char(' ') + QString::number(count) : label;
        c.selected = !folder_ && filter_ == f;
        return c;
    };
    chips_.clear();
    chips_.append(chip(ChatFilter::all, chat.filterAll(), 0));
    chips_.append(chip(ChatFilter::unread, chat.filterUnread(), unreadThreads));
    chips_.append(chip(ChatFilter::favorites, chat.filterFavorites(), 0));
    chips_.append(chip(ChatFilter::groups, chat.filterGroups(), groupThreads));
    for (const ChatFolderView& f : e.folders()) {
        ChatChip c;
        c.key = kFolderPrefix + f.id;
        c.label = f.name;
        c.accessibleName = f.name;
        c.selected = folder_ == f.id;
        chips_.append(c);
    }
    emit changed();
}

int ChatListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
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

QHash<int, QByteArray> ChatListModel::roleNames() const {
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

QString ChatListModel::encryptedText() const {
    return L10nContext::chatL10n(ctx_).privateChatsEncrypted();
}
QString ChatListModel::searchHint() const {
    return L10nContext::chatL10n(ctx_).searchHint();
}
QString ChatListModel::requestsText() const {
    return L10nContext::chatL10n(ctx_).requestsCount(requests_);
}
QString ChatListModel::requestsChevron() const {
    return forwardChevron(ctx_);
}
QString ChatListModel::editFoldersTooltip() const {
    return L10nContext::plusL10n(ctx_).editFolders();
}
bool ChatListModel::showArchivedTile() const {
    return archived_ >= 1 && filter_ == ChatFilter::all && !folder_;
}
QString ChatListModel::archivedText() const {
    return L10nContext::chatL10n(ctx_).archived();
}
QString ChatListModel::newChatTooltip() const {
    return L10nContext::chatL10n(ctx_).newChat();
}
QString ChatListModel::pinnedLabel() const {
    return L10nContext::plusL10n(ctx_).pinned();
}

QString ChatListModel::emptyText() const {
    if (!rows_.isEmpty())
        return {};
    if (visible_ == 0)
        return L10nContext::chatL10n(ctx_).noConversations();
    if (folder_)
        return L10nContext::plusL10n(ctx_).emptyFolder();
    return L10nContext::chatL10n(ctx_).noneInFilter();
}

QVariantList ChatListModel::chipList() const {
    QVariantList out;
    for (const ChatChip& c : chips_) {
        out.append(QVariantMap{
            {QStringLiteral("key"), c.key},
            {QStringLiteral("label"), c.label},
            {QStringLiteral("count"), c.count},
            // The count pill shows from 1 on.
            {QStringLiteral("shown"),
             c.count >= 1 ? c.label + QStringLiteral("  ") + QString::number(c.count) : c.label},
            {QStringLiteral("accessibleName"), c.accessibleName},
            {QStringLiteral("selected"), c.selected}});
    }
    return out;
}

QList<ChatAction> ChatListModel::actionsFor(const QString& id) const {
    QList<ChatAction> out;
    if (!engine_)
        return out;
    const ChatScreenEngine& e = *engine_;
    const auto t = e.thread(id);
    if (!t)
        return out;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    const PlusL10n& plus = L10nContext::plusL10n(ctx_);
    const bool favorite = e.isFavorite(id);
    out.append({QStringLiteral("chat-favorite"),
                favorite ? chat.removeFavorite() : chat.addFavorite(),
                favorite ? QStringLiteral("star") : QStringLiteral("star-outline")});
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

QVariantList ChatListModel::actionList(const QString& id) const {
    QVariantList out;
    for (const ChatAction& a : actionsFor(id)) {
        out.append(QVariantMap{{QStringLiteral("key"), a.key},
                               {QStringLiteral("text"), a.text},
                               {QStringLiteral("icon"), a.icon}});
    }
    return out;
}

void ChatListModel::showSnack(const QString& text) {
    snack_ = text;
    emit snackChanged();
}

void ChatListModel::runAction(const QString& id, const QString& key) {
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
        QPointer<ChatListModel> self(this);
        const QString failed = L10nContext::chatL10n(ctx_).actionFailed();
        if (navigator_->togglePin(id, [self, failed] {
                if (self)
                    self->showSnack(failed);
            }))
            return;
    }
    std::optional<QCoro::Task<void>> task;
    if (key == u"chat-favorite")
        task.emplace(e.setFavorite(id, !e.isFavorite(id)));
    else if (key == u"chat-pin")
        task.emplace(e.togglePinChat(id));
    else if (key == u"chat-archive")
        task.emplace(e.setArchived(id, !t->archived));
    if (!task)
        return;
    QPointer<ChatListModel> self(this);
    const QString failed = L10nContext::chatL10n(ctx_).actionFailed();
    detach(this, std::move(*task), QStringLiteral("chat list action"),
           [self, failed](const DetachFailure&) {
               if (self)
                   self->showSnack(failed);
           });
}

void ChatListModel::tapChip(const QString& key) {
    for (ChatFilter f :
         {ChatFilter::all, ChatFilter::unread, ChatFilter::favorites, ChatFilter::groups}) {
        if (key == chipKey(f)) {
            filter_ = f;
            folder_.reset();
            rebuild();
            return;
        }
    }
    if (key.startsWith(kFolderPrefix)) {
        folder_ = key.mid(kFolderPrefix.size());
        rebuild();
    }
}

void ChatListModel::longPressChip(const QString& key) {
    if (key.startsWith(kFolderPrefix))
        navigator_->editFolder(key.mid(kFolderPrefix.size()));
}

void ChatListModel::tapEditFolders() {
    if (engine_ && !engine_->folders().isEmpty())
        navigator_->openFolders();
    else
        navigator_->createFolder();
}

void ChatListModel::open(const QString& id) {
    navigator_->openThread(id);
}
void ChatListModel::openSearch() {
    navigator_->openSearch();
}
void ChatListModel::openArchived() {
    navigator_->openArchived();
}
void ChatListModel::openRequests() {
    navigator_->openRequests();
}
void ChatListModel::openNewChat() {
    navigator_->openNewChat();
}

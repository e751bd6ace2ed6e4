/*
 * Builds what the chats tab shows from the engine's current threads: the ordered rows, the filter
 * and folder chips, the tile counts and the text for an empty list. New data comes in through
 * rebuild(), which runs from the constructor, on the engine's change signal, on a language change,
 * on a chip tap and when a mute ends. Chip taps only alter filter_ or folder_ and then rebuild, so
 * rows, chips and counts agree. A set folder_ overrides filter_. Taps that lead to another screen
 * go straight to the navigator.
 */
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
// The key is a chip's identity towards the view: rebuild() hands it out and tapChip() compares
// against it, so both have to take it from here.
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

// The folder id follows, as in folder-chip-f17 for folder f17. No filter key may begin with this
// text, since taps and long presses tell folders by it.
const QString kFolderPrefix = QStringLiteral("folder-chip-");
} // namespace

ChatListModel::ChatListModel(ChatScreenEngine& engine, BuildContext ctx, Clock& clock,
                             ChatListNavigator* navigator, QObject* parent)
    : ThreadRowsModel(engine, ctx, navigator, parent)
    , clock_(clock) {
    connect(&engine, &ChatScreenEngine::changed, this, &ChatListModel::rebuild);
    // The list stays while the language changes under it.
    if (ctx_.scope)
        connect(ctx_.scope, &LocaleScope::changed, this, &ChatListModel::rebuild);
    // Fills the model at once; otherwise it would stay empty until the first change.
    rebuild();
}

ChatListModel::~ChatListModel() = default;

void ChatListModel::watchMuteEnds(Clock& clock, Timers& timers) {
    // A second call keeps the first timer, so due is connected once.
    if (muteEnds_)
        return;
    muteEnds_ = new MuteEndTimer(clock, timers, this);
    connect(muteEnds_, &MuteEndTimer::due, this, &ChatListModel::rebuild);
    // The constructor's build had no timer to give the mute ends to, so the list is built again.
    rebuild();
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
    // With five threads of which two are archived, visible holds three and archived_ becomes 2.
    // Neither count depends on the chosen chip.
    archived_ = int(all.size() - visible.size());
    visible_ = int(visible.size());
    requests_ = int(e.requests().size());

    std::optional<ChatFolderView> folder;
    if (folder_) {
        // A folder can vanish between builds. Then folder_ is cleared and the list falls back to
        // filter_, which a folder tap leaves alone: choosing unread, then a folder that is later
        // deleted, shows unread again.
        folder = e.folder(*folder_);
        if (!folder)
            folder_.reset();
    }
    // Applied to the unarchived threads only, so an archived chat stays out of the list even when
    // its folder names it.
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
    // With A, B, C kept and the pins C, A, the order becomes C, A, B. A pin whose chat is archived
    // or filtered out matches nothing and is passed over.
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
    QList<ChatRow> rows;
    rows.reserve(ordered.size());
    for (const ChatThread& t : ordered)
        rows.append(threadRow(e, ctx_, t, now));
    // The rows must be in place before changed is emitted, because showEmpty and emptyText read
    // them.
    setRows(std::move(rows));
    if (muteEnds_) {
        QList<int64_t> ends;
        // Only the chats listed under the present chip count here; each build hands over a new
        // list.
        for (const ChatThread& t : ordered) {
            if (const auto end = e.mutedUntil(t.conversation.id))
                ends.append(*end);
        }
        muteEnds_->watch(ends);
    }

    int unreadThreads = 0;
    int groupThreads = 0;
    // Counted over all unarchived chats, not the kept ones, so the numbers stay the same whichever
    // chip is chosen. A chat with 12 unread messages adds 1.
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
        // While a folder is chosen no filter chip is selected, although filter_ still holds its
        // value.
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
    // The notify signal of the model's properties, so it comes last, when counts and chips are
    // final.
    emit changed();
}

// Texts are looked up on each call and not stored, so after a language change the changed signal
// is enough to renew them.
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
// Archived chats are offered only in the unfiltered list, not under another filter or a folder.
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

// Tells apart having no unarchived chats at all, an empty folder and a filter without matches. The
// order matters: with no chats at all, the first text wins even inside a folder.
QString ChatListModel::emptyText() const {
    if (!rows().isEmpty())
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

void ChatListModel::tapChip(const QString& key) {
    // Filter keys are compared whole. Choosing a filter also leaves the folder, which would
    // otherwise go on deciding the rows.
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
        // The id is not checked here; rebuild() drops it if the engine has no such folder.
        folder_ = key.mid(kFolderPrefix.size());
        rebuild();
    }
}

void ChatListModel::longPressChip(const QString& key) {
    // Filter chips have nothing to edit, so a long press on them does nothing.
    if (key.startsWith(kFolderPrefix))
        navigator().editFolder(key.mid(kFolderPrefix.size()));
}

void ChatListModel::tapEditFolders() {
    // Without a folder there is nothing to list, so the tap leads directly to creating one.
    if (engine_ && !engine_->folders().isEmpty())
        navigator().openFolders();
    else
        navigator().createFolder();
}

void ChatListModel::openSearch() {
    navigator().openSearch();
}
void ChatListModel::openArchived() {
    navigator().openArchived();
}
void ChatListModel::openRequests() {
    navigator().openRequests();
}
void ChatListModel::openNewChat() {
    navigator().openNewChat();
}

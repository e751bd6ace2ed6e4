/*
 * Builds the data behind a calls tab from the call log and the chat, and carries out what the user
 * picks there. A change in the log, the chat engine or the missed filter leads to rebuild(), which
 * recreates the rows, the lookup maps and the favourites strip, then emits `changed`. The open
 * sheet is held as a pair, sheet_ for its kind and sheetFor_ for its subject; sheetItems() derives
 * its entries from that pair on each read, and choose() consumes the pair before acting. Calls
 * started from a row, a favourite or the new call sheet all pass through call().
 */
#include "calls/screens/calls_tab_model.h"

#include "calls/call_log.h"
#include "calls/screens/calls_history.h"
#include "calls/screens/group_call_view.h"
#include "chat/avatar.h"
#include "chat/chat_engine.h"
#include "chat/short_time.h"
#include "l10n/calls/calls_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "profile/profile.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <algorithm>

bool canCall(const CallableThread& t) {
    return t.known && !t.group && t.ready && !t.request && !t.peerBlocked;
}

// A null engine yields a struct whose functions are all empty, which is why the model tests a
// function before calling it. openChat is not set here, so whoever wants taps to open a
// conversation has to set it before handing the struct to the model.
CallsTabChat callsTabChatOf(ChatEngine* engine) {
    CallsTabChat chat;
    if (!engine)
        return chat;
    // Each lambda holds its own copy of this guarded pointer. Once the engine is destroyed they
    // answer with defaults, such as an unknown thread or the bare account id as the name, instead
    // of reaching into a dead object.
    QPointer<ChatEngine> e(engine);
    chat.thread = [e](const QString& id) {
        CallableThread t;
        if (!e)
            return t;
        const std::optional<ChatThread> thread = e->thread(id);
        if (!thread)
            return t;
        t.known = true;
        t.group = thread->isGroup();
        t.ready = thread->state == ThreadState::ready;
        t.request = e->isRequest(id);
        // The group test comes first, so no peer is looked up for a conversation that has no
        // single other person.
        t.peerBlocked = !t.group && e->isBlocked(e->peerOf(*thread));
        return t;
    };
    chat.peerOf = [e](const QString& id) {
        if (!e)
            return QString();
        const std::optional<ChatThread> thread = e->thread(id);
        return thread ? e->peerOf(*thread) : QString();
    };
    chat.displayName = [e](const QString& a) { return e ? e->displayNameOf(a) : a; };
    chat.photo = [e](const QString& a) {
        if (!e)
            return QString();
        const std::optional<Profile> profile = e->profileOf(a);
        return avatarPhoto(profile ? &*profile : nullptr);
    };
    chat.groupTitle = [e](const QString& id) -> std::optional<QString> {
        if (!e)
            return std::nullopt;
        const std::optional<ChatThread> thread = e->thread(id);
        return thread ? thread->title : std::nullopt;
    };
    chat.threads = [e] {
        QStringList ids;
        if (e)
            for (const ChatThread& t : e->threads())
                ids << t.conversation.id;
        return ids;
    };
    return chat;
}

CallsTabModel::CallsTabModel(CallLog* log, CallsTabChat chat, CallManager* manager,
                             ChatEngine* engine, CallsContext context, const Clock& clock,
                             QObject* parent)
    : QObject(parent)
    , log_(log)
    , chat_(std::move(chat))
    , manager_(manager)
    , engine_(engine)
    , context_(std::move(context))
    , clock_(clock) {
    if (log_)
        connect(log_, &CallLog::changed, this, &CallsTabModel::rebuild);
    if (engine_)
        connect(engine_, &ChatEngine::changed, this, &CallsTabModel::rebuild);
    // Fills the rows straight away; otherwise the tab would stay empty until the log or the engine
    // next reported a change.
    rebuild();
}

CallsTabModel::~CallsTabModel() = default;

bool CallsTabModel::canCall(const QString& id) const {
    // The leading `::` selects the free function that judges a CallableThread. Without it the name
    // would resolve to this member, which takes an id.
    return chat_.thread && ::canCall(chat_.thread(id));
}

// Looser than canCall: a conversation that is not ready, is a request or has a blocked peer may
// still stand in the strip. Tapping it then opens the chat instead of calling.
bool CallsTabModel::favoriteShown(const QString& id) const {
    if (!chat_.thread)
        return false;
    const CallableThread t = chat_.thread(id);
    return t.known && !t.group;
}

// A group is named by its conversation and a one-to-one call by its peer. Without a title lookup
// groupCallName receives nullopt; without a name lookup the peer id itself is shown.
QString CallsTabModel::nameOf(const CallRecord& f) const {
    if (f.group)
        return groupCallName(chat_.groupTitle ? chat_.groupTitle(f.conversationId) : std::nullopt,
                             context_.texts());
    return chat_.displayName ? chat_.displayName(f.peer) : f.peer;
}

// Looks at the whole log, regardless of the missed filter.
bool CallsTabModel::hasRecords() const {
    return log_ && !log_->entries().isEmpty();
}

void CallsTabModel::setMissedOnly(bool on) {
    // Setting the same value again does no rebuild and emits nothing, so a two-way binding
    // settles.
    if (missedOnly_ == on)
        return;
    missedOnly_ = on;
    rebuild();
}

// An empty log is tested first, so "no calls yet" wins even with the filter on. If there are
// records but no rows, the filter must have dropped them all. With rows present the text is empty.
QString CallsTabModel::emptyText() const {
    if (!hasRecords())
        return context_.texts().noCallsYet();
    return rows_.isEmpty() ? context_.texts().noMissedCalls() : QString();
}

QVariantMap CallsTabModel::textMap() const {
    const CallsL10n& t = context_.texts();
    return {{QStringLiteral("note"), t.listEncryptedNote()},
            {QStringLiteral("filterAll"), t.filterAllCalls()},
            {QStringLiteral("filterMissed"), t.filterMissed()},
            {QStringLiteral("favorites"), t.favorites()},
            {QStringLiteral("recent"), t.recentCalls()},
            {QStringLiteral("clearHistory"), t.clearHistory()},
            {QStringLiteral("newCall"), t.newCall()},
            {QStringLiteral("noOneToCall"), t.noOneToCall()},
            {QStringLiteral("clearTitle"), t.clearHistoryTitle()},
            {QStringLiteral("clearBody"), t.clearHistoryBody()},
            {QStringLiteral("clearCancel"), t.clearHistoryCancel()},
            {QStringLiteral("clearConfirm"), t.clearHistoryConfirm()}};
}

// Reads the log and the clock once, so all rows are worked out against the same entries and the
// same moment. The order matters: filter, fold into rows, then build the strip, and emit `changed`
// last, when every property is consistent.
void CallsTabModel::rebuild() {
    const CallsL10n& t = context_.texts();
    const Time now = clock_.now();
    const QList<CallRecord> entries = log_ ? log_->entries() : QList<CallRecord>();
    QList<CallRecord> shown;
    // Filtering comes before folding. Two missed calls from one person with an answered one
    // between them make separate rows in the full list, but become neighbours and fold into one
    // when only missed calls are shown.
    for (const CallRecord& r : entries)
        if (!missedOnly_ || callKindOf(r) == CallKind::missed)
            shown << r;
    // The two maps are keyed by row key and must be cleared with the rows, or keys of vanished
    // rows would still resolve.
    rows_.clear();
    rowCalls_.clear();
    rowConversation_.clear();
    for (const QList<CallRecord>& group : groupCalls(shown)) {
        // The first record stands for the whole row: it gives the key, summary, time and call-back
        // id. As entries are newest first, a further call that folds into the row also changes the
        // row's key.
        const CallRecord& f = group.first();
        const qsizetype n = group.size();
        const QString name = nameOf(f);
        const CallKind kind = callKindOf(f);
        const QString key = QStringLiteral("call-row-") + f.id;
        const QString summary = callSummary(f, t);
        const QString time = shortTime(f.at, now);
        const bool back = !f.group && canCall(f.conversationId);
        const QString kindText = f.video ? t.callKindVideo() : t.callKindVoice();
        // Two forms of the count: the visible title gets " (3)" after the name, while this one
        // spells the count out through callTimes for the row's label. A single call shows the bare
        // name in both.
        const QString counted = n >= 2 ? name + QStringLiteral(", ") + t.callTimes(int(n)) : name;
        // Every record in the row is remembered, so that removing the row from the history removes
        // all the calls folded into it and not just the first.
        QStringList ids;
        for (const CallRecord& r : group)
            ids << r.id;
        rowCalls_.insert(key, ids);
        rowConversation_.insert(key, f.conversationId);
        rows_ << QVariantMap{
            {QStringLiteral("key"), key},
            {QStringLiteral("conversationId"), f.conversationId},
            {QStringLiteral("title"),
             n >= 2 ? name + QStringLiteral(" (") + QString::number(n) + u')' : name},
            {QStringLiteral("missed"), kind == CallKind::missed},
            {QStringLiteral("directionIcon"), kind == CallKind::missed     ? "call-missed"
                                              : kind == CallKind::outgoing ? "call-outgoing"
                                                                           : "call-incoming"},
            {QStringLiteral("video"), f.video},
            {QStringLiteral("summary"), summary},
            {QStringLiteral("time"), time},
            {QStringLiteral("group"), f.group},
            {QStringLiteral("initials"), f.group ? QString() : initials_.of(name)},
            {QStringLiteral("fill"), avatarFill(f.peer)},
            {QStringLiteral("photo"), f.group || !chat_.photo ? QString() : chat_.photo(f.peer)},
            {QStringLiteral("canCallBack"), back},
            {QStringLiteral("callBackKey"), QStringLiteral("call-back-") + f.id},
            {QStringLiteral("callBackTip"), f.video ? t.videoCallName(name) : t.callName(name)},
            {QStringLiteral("label"), t.rowSemantics(counted, kindText, summary, time)}};
    }
    // Takes the unfiltered entries, so switching to missed calls does not reshuffle the strip. Ids
    // from the log's favourites and ids added by call count end up in the same list.
    strip_ = favoritesStrip(log_ ? log_->favorites() : QStringList(), entries,
                            [this](const QString& id) { return favoriteShown(id); });
    favorites_.clear();
    for (const QString& id : strip_) {
        const QString peer = chat_.peerOf ? chat_.peerOf(id) : QString();
        const QString name = chat_.displayName ? chat_.displayName(peer) : peer;
        favorites_ << QVariantMap{
            {QStringLiteral("key"), QStringLiteral("favorite-") + id},
            {QStringLiteral("conversationId"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("initials"), initials_.of(name)},
            {QStringLiteral("fill"), avatarFill(peer)},
            {QStringLiteral("photo"), chat_.photo ? chat_.photo(peer) : QString()},
            {QStringLiteral("label"), canCall(id) ? t.callName(name) : name}};
    }
    // One signal serves as the notifier of all the properties, so a single emit refreshes the
    // rows, the strip and the texts together.
    emit changed();
}

// Computed on each read and not cached, so an open sheet follows changes in the log and the chat.
// The "clear" dialog and a closed sheet give an empty list.
QVariantList CallsTabModel::sheetItems() const {
    QVariantList out;
    const CallsL10n& t = context_.texts();
    const auto row = [](const QString& key, const QString& icon, const QString& text,
                        bool danger = false) {
        return QVariantMap{{QStringLiteral("key"), key},       {QStringLiteral("icon"), icon},
                           {QStringLiteral("text"), text},     {QStringLiteral("note"), QString()},
                           {QStringLiteral("checked"), false}, {QStringLiteral("danger"), danger}};
    };
    // Meaningful for the favourite sheet, where sheetFor_ is a conversation id. The row sheet
    // keeps a row key there and has to look its conversation up first.
    const bool favourite = log_ && log_->isFavorite(sheetFor_);
    if (sheet_ == QLatin1String("row")) {
        const QString id = rowConversation_.value(sheetFor_);
        // Rows of groups and of conversations the chat does not know get no favourite entry, only
        // the removal.
        if (favoriteShown(id)) {
            const bool fav = log_ && log_->isFavorite(id);
            out << row(QStringLiteral("favorite-toggle"),
                       fav ? QStringLiteral("star-outline") : QStringLiteral("star"),
                       fav ? t.removeFavorite() : t.addFavorite());
        }
        out << row(QStringLiteral("remove-from-history"), QStringLiteral("delete"),
                   t.removeFromHistory(), true);
    } else if (sheet_ == QLatin1String("favorite")) {
        // The strip also holds conversations that got in by call count, so this entry may add as
        // well as remove. Its key is "favorite-remove" in both cases.
        out << row(QStringLiteral("favorite-remove"),
                   favourite ? QStringLiteral("star-outline") : QStringLiteral("star"),
                   favourite ? t.removeFavorite() : t.addFavorite());
    } else if (sheet_ == QLatin1String("newCall")) {
        struct Candidate {
            QString id, peer, name, sortKey;
        };
        QList<Candidate> candidates;
        for (const QString& id : chat_.threads ? chat_.threads() : QStringList()) {
            if (!canCall(id))
                continue;
            const QString peer = chat_.peerOf ? chat_.peerOf(id) : QString();
            const QString name = chat_.displayName ? chat_.displayName(peer) : peer;
            // A leading '@' is ignored and case is folded for sorting, so "@Bob" sorts as "bob",
            // between "Alice" and "carol". The shown name keeps its original form.
            QString key = name.startsWith(u'@') ? name.mid(1) : name;
            candidates.push_back({id, peer, name, key.toLower()});
        }
        // Being stable, the sort leaves candidates with equal keys in the order the chat listed
        // them.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) {
                             return a.sortKey.compare(b.sortKey, Qt::CaseSensitive) < 0;
                         });
        for (const Candidate& c : candidates)
            out << QVariantMap{
                {QStringLiteral("id"), c.id},
                {QStringLiteral("name"), c.name},
                {QStringLiteral("initials"), initials_.of(c.name)},
                {QStringLiteral("fill"), avatarFill(c.peer)},
                {QStringLiteral("photo"), chat_.photo ? chat_.photo(c.peer) : QString()},
                {QStringLiteral("voiceTip"), t.voiceCallName(c.name)},
                {QStringLiteral("videoTip"), t.videoCallName(c.name)}};
    }
    return out;
}

void CallsTabModel::openRow(const QString& key) {
    const QString id = rowConversation_.value(key);
    // An unknown key gives an empty id and does nothing. The conversation is also checked against
    // the chat, since the log can hold calls of conversations the chat does not know.
    if (!id.isEmpty() && chat_.thread && chat_.thread(id).known && chat_.openChat)
        chat_.openChat(id);
}

void CallsTabModel::rowMenu(const QString& key) {
    // Ignores a key that a rebuild has already dropped, so the sheet does not open for a row that
    // is gone.
    if (!rowCalls_.contains(key))
        return;
    sheet_ = QStringLiteral("row");
    sheetFor_ = key;
    emit changed();
}

void CallsTabModel::callBack(const QString& key) {
    // The button and its row share the record id: "call-back-42" becomes "call-row-42", which is
    // then searched for among the current rows. A row whose canCallBack was false at the last
    // rebuild is skipped.
    const QString rowKey =
        QStringLiteral("call-row-") + key.mid(QStringLiteral("call-back-").size());
    for (const QVariant& v : rows_) {
        const QVariantMap row = v.toMap();
        if (row.value(QStringLiteral("key")) == rowKey &&
            row.value(QStringLiteral("canCallBack")).toBool())
            call(row.value(QStringLiteral("conversationId")).toString(),
                 row.value(QStringLiteral("video")).toBool());
    }
}

// Places a voice call when one is possible, and otherwise falls back to opening the conversation
// if the chat knows it.
void CallsTabModel::tapFavorite(const QString& id) {
    if (canCall(id))
        call(id, false);
    else if (chat_.thread && chat_.thread(id).known && chat_.openChat)
        chat_.openChat(id);
}

void CallsTabModel::favoriteMenu(const QString& id) {
    sheet_ = QStringLiteral("favorite");
    // Here the subject is a conversation id, whereas rowMenu stores a row key. The two are told
    // apart by sheet_, so both fields must be set together.
    sheetFor_ = id;
    emit changed();
}

void CallsTabModel::newCall() {
    sheet_ = QStringLiteral("newCall");
    sheetFor_.clear();
    emit changed();
}

void CallsTabModel::confirmClear() {
    sheet_ = QStringLiteral("clear");
    sheetFor_.clear();
    emit changed();
}

void CallsTabModel::choose(const QString& key) {
    // The pair is taken and cleared before the log is touched, so whatever the log signals during
    // the action finds the sheet already closed. The copies keep the kind and the target for the
    // branches below.
    const QString kind = std::exchange(sheet_, QString());
    const QString target = std::exchange(sheetFor_, QString());
    emit changed();
    // Closing without a choice ends here, after the sheet has been reset and announced.
    if (!log_ || key.isEmpty())
        return;
    // Both maps are read with value(), which returns copies. That matters for the removal loop:
    // the log's `changed` signal runs rebuild(), which clears rowCalls_, while the loop goes on
    // over its own list of ids.
    if (kind == QLatin1String("row")) {
        if (key == QLatin1String("favorite-toggle"))
            log_->toggleFavorite(rowConversation_.value(target));
        else if (key == QLatin1String("remove-from-history"))
            for (const QString& id : rowCalls_.value(target))
                log_->remove(id);
    } else if (kind == QLatin1String("favorite") && key == QLatin1String("favorite-remove")) {
        log_->toggleFavorite(target);
    } else if (kind == QLatin1String("clear") && key == QLatin1String("clear-history-confirm")) {
        log_->clear();
    }
}

void CallsTabModel::callFromSheet(const QString& id, bool video) {
    sheet_.clear();
    emit changed();
    // Asked again at this point, because the conversation may have changed while the sheet was
    // open, for example by the peer being blocked.
    if (canCall(id))
        call(id, video);
}

// Does not check canCall itself; the callers do that first, callBack through the row's stored
// flag. The task goes to detach, so nothing here waits for the call to be set up.
void CallsTabModel::call(const QString& id, bool video) {
    detach(this, placeCall(context_, manager_, engine_, id, video), QStringLiteral("call"));
}

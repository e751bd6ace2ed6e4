/*
 * Keeps the user's chat preferences: receipts, typing, previews, default timer, mutes, favourites,
 * pins and folders. A setter changes the member first and then calls savePrefs(), which writes the
 * whole set as one JSON file and notifies. loadPrefs() goes the other way through readPrefs(),
 * which either takes over a usable file or resets everything to defaults. restorePrefs() merges a
 * backup with the current state as JSON, writes it and loads it again. Archiving is the exception:
 * it belongs to the thread and is persisted there.
 */
#include "chat/chat_engine.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "storage/argument_error.h"
#include "storage/local_store.h"

#include <algorithm>

namespace {

// One day, 7 days or 90 days, in seconds. Both the setter and the reader of the file hold to this
// set.
bool allowedTimer(int64_t seconds) {
    return seconds == 86'400 || seconds == 604'800 || seconds == 7'776'000;
}

// Optional list of texts; a present value of another kind makes the whole file unusable.
bool readTexts(const Json& root, const char* key, QStringList& out) {
    const auto it = root.find(key);
    if (it == root.end())
        return true;
    if (!it->is_array())
        return false;
    // Entries that are not texts are skipped without failing the list: ["a", 5, "b"] gives a and
    // b.
    for (const Json& v : *it) {
        if (v.is_string())
            out.append(v.get<QString>());
    }
    return true;
}

// A QSet has no stable order; sorting makes equal preferences give the same list each time.
QStringList sortedList(const QSet<QString>& set) {
    QStringList out(set.begin(), set.end());
    out.sort();
    return out;
}

} // namespace

// Must stay in step with readPrefs(), which looks for the same keys, and with restorePrefs(),
// which relies on the lists and the muted object being present.
Json ChatEngine::prefsJson() const {
    Json root = Json::object();
    root["read_receipts"] = sendReadReceipts;
    root["typing"] = sendTyping;
    if (defaultDisappear)
        root["default_disappear"] = int64_t(defaultDisappear->count());
    else
        root["default_disappear"] = nullptr;
    root["notification_preview"] = notificationPreview;
    Json muted = Json::object();
    QStringList mutedIds = muted_.keys();
    mutedIds.sort();
    for (const QString& id : mutedIds)
        muted[id.toStdString()] = muted_.value(id);
    root["muted"] = std::move(muted);
    root["favorites"] = textList(sortedList(favourites_));
    root["quiet_receipts"] = textList(sortedList(quietReceipts_));
    // Written unsorted, unlike the sets above, because the order of pins is itself a preference.
    // The same holds for the folders below.
    root["pinned_chats"] = textList(pinnedChats_);
    Json folders = Json::array();
    for (const ChatFolder& f : folders_) {
        Json item = Json::object();
        item["id"] = f.id;
        item["name"] = f.name;
        item["chats"] = textList(f.chats);
        folders.push_back(std::move(item));
    }
    root["folders"] = std::move(folders);
    return root;
}

// Collects into locals and assigns the members only at the end, so a file that turns out unusable
// halfway leaves no mixture of old and new values.
void ChatEngine::readPrefs(const std::optional<Bytes>& bytes) {
    bool read = true;
    bool receipts = true;
    bool typing = true;
    bool preview = true;
    std::optional<std::chrono::seconds> disappear;
    QHash<QString, int64_t> muted;
    QStringList favourites;
    QStringList quiet;
    QStringList pinned;
    QList<ChatFolder> folders;
    const std::optional<Json> root = bytes ? parseValue(*bytes) : std::nullopt;
    if (!root || !root->is_object()) {
        read = false;
    } else {
        // Only an explicit false switches a flag off; a missing key or a value of another type
        // counts as true.
        const auto flag = [&root](const char* key) {
            const auto it = root->find(key);
            return !(it != root->end() && it->is_boolean() && !it->get<bool>());
        };
        receipts = flag("read_receipts");
        typing = flag("typing");
        preview = flag("notification_preview");
        // A timer outside the allowed set is read as no timer, while the rest of the file still
        // counts.
        if (const auto t = getInt64(*root, "default_disappear"); t && allowedTimer(*t))
            disappear = std::chrono::seconds(*t);
        if (const auto it = root->find("muted"); it != root->end()) {
            if (!it->is_object()) {
                read = false;
            } else {
                for (auto m = it->begin(); m != it->end(); ++m) {
                    // A mute whose end is not a whole number is dropped alone, whereas a muted
                    // value that is no object spoils the file.
                    if (m.value().is_number_integer())
                        muted.insert(QString::fromStdString(m.key()), m.value().get<int64_t>());
                }
            }
        }
        // Stops at the first list of the wrong kind. A partly filled list does no harm, since the
        // reset below clears them all.
        read = read && readTexts(*root, "favorites", favourites) &&
               readTexts(*root, "quiet_receipts", quiet) &&
               readTexts(*root, "pinned_chats", pinned);
        if (const auto it = root->find("folders"); read && it != root->end()) {
            if (!it->is_array()) {
                read = false;
            } else {
                for (const Json& f : *it) {
                    if (!f.is_object())
                        continue;
                    // The id is what folders are found by, so an entry without one is skipped. A
                    // missing name is accepted as an empty one.
                    const auto id = getString(f, "id");
                    if (!id)
                        continue;
                    ChatFolder folder{*id, getString(f, "name").value_or(QString()), {}};
                    if (const Json* chats = getArray(f, "chats")) {
                        for (const Json& c : *chats) {
                            if (c.is_string())
                                folder.chats.append(c.get<QString>());
                        }
                    }
                    folders.append(folder);
                }
            }
        }
    }
    if (!read) {
        // Anything unreadable gives every preference its default.
        receipts = typing = preview = true;
        disappear.reset();
        muted.clear();
        favourites.clear();
        quiet.clear();
        pinned.clear();
        folders.clear();
    }
    sendReadReceipts = receipts;
    sendTyping = typing;
    notificationPreview = preview;
    defaultDisappear = disappear;
    muted_ = muted;
    favourites_ = QSet<QString>(favourites.begin(), favourites.end());
    quietReceipts_ = QSet<QString>(quiet.begin(), quiet.end());
    pinnedChats_ = pinned;
    folders_ = folders;
}

QCoro::Task<void> ChatEngine::loadPrefs() {
    std::optional<Bytes> bytes;
    try {
        bytes = co_await store_->read(kPrefsFile);
    } catch (...) {
        // A failed read is treated like an absent file and leads to the defaults.
        bytes.reset();
    }
    readPrefs(bytes);
    notify();
}

QCoro::Task<void> ChatEngine::savePrefs() {
    // The bytes are fixed before the first wait, so a setter running meanwhile doesn't alter this
    // write; it makes its own.
    const Bytes bytes = dumpCompact(prefsJson());
    // Posted, so that a closing engine goes only after the caller's own steps after the save.
    const auto written = [this] {
        // Only the last of several overlapping saves reports. With two under way the count goes 2,
        // 1, 0 and prefsWritten is called once.
        if (--prefsWrites_ == 0)
            QMetaObject::invokeMethod(this, &ChatEngine::prefsWritten, Qt::QueuedConnection);
    };
    ++prefsWrites_;
    try {
        co_await store_->write(kPrefsFile, bytes);
    } catch (...) {
        // A failed write must lower the count too, or it would never reach 0 again. The changed
        // preference stays in memory and the caller gets the exception.
        written();
        throw;
    }
    notify();
    written();
}

QCoro::Task<void> ChatEngine::setSendReadReceipts(bool on) {
    sendReadReceipts = on;
    co_await savePrefs();
}

QCoro::Task<void> ChatEngine::setSendTyping(bool on) {
    sendTyping = on;
    co_await savePrefs();
}

QCoro::Task<void> ChatEngine::setNotificationPreview(bool on) {
    notificationPreview = on;
    co_await savePrefs();
}

QCoro::Task<void> ChatEngine::setDefaultDisappear(std::optional<std::chrono::seconds> timer) {
    // Tested before anything is changed, so a refused value leaves the old timer in place. An
    // empty timer is allowed and switches the default off.
    if (timer && !allowedTimer(timer->count()))
        throw ArgumentError(QStringLiteral("timer"), QStringLiteral("not a disappearing timer"),
                            QString::number(timer->count()));
    defaultDisappear = timer;
    co_await savePrefs();
}

QCoro::Task<void> ChatEngine::mute(QString conversationId,
                                   std::optional<std::chrono::seconds> duration) {
    // 0 stands for a mute without an end. Otherwise the end is in whole seconds: at 1,000,500,000
    // microseconds a mute of 60 seconds gives 1000 + 60 = 1060.
    int64_t until = 0;
    if (duration)
        until = now().micros / 1'000'000 + duration->count();
    muted_.insert(conversationId, until);
    co_await savePrefs();
    // Emitted after the save, so listeners hear of the mute once it is written.
    emit mutedChanged(conversationId);
}

QCoro::Task<void> ChatEngine::unmute(QString conversationId) {
    muted_.remove(conversationId);
    co_await savePrefs();
    emit mutedChanged(conversationId);
}

bool ChatEngine::isMuted(const QString& conversationId) const {
    return mutedUntil(conversationId).has_value();
}

// Gives 0 for a mute without an end, so callers must test whether there is a value and not whether
// it is nonzero.
std::optional<int64_t> ChatEngine::mutedUntil(const QString& conversationId) const {
    const auto it = muted_.constFind(conversationId);
    if (it == muted_.constEnd())
        return std::nullopt;
    // The end itself no longer counts as muted: an end of 1060 holds until just before
    // 1,060,000,000 microseconds. Expired entries are not removed here, only passed over.
    if (*it == 0 || *it * 1'000'000 > now().micros)
        return *it;
    return std::nullopt;
}

QCoro::Task<void> ChatEngine::setFavorite(QString conversationId, bool on) {
    if (on)
        favourites_.insert(conversationId);
    else
        favourites_.remove(conversationId);
    co_await savePrefs();
}

// The set holds the exceptions, so switching receipts on removes the chat from it and switching
// them off adds it.
QCoro::Task<void> ChatEngine::setReceiptsIn(QString conversationId, bool on) {
    if (on)
        quietReceipts_.remove(conversationId);
    else
        quietReceipts_.insert(conversationId);
    co_await savePrefs();
}

// Leaves out pins whose thread the engine doesn't have, so the result can be shorter than the
// stored list.
QStringList ChatEngine::pinnedChats() const {
    QStringList out;
    for (const QString& id : pinnedChats_) {
        if (threads_.contains(id))
            out.append(id);
    }
    return out;
}

QCoro::Task<bool> ChatEngine::pinChat(QString conversationId, int limit) {
    // An already pinned chat succeeds even when the limit is reached, and nothing is written.
    if (pinnedChats_.contains(conversationId))
        co_return true;
    // Only pins with a thread use up the limit. With three stored pins, one of them without a
    // thread, and a limit of 3, another chat still fits.
    if (pinnedChats().size() >= limit)
        co_return false;
    // Drops the pins without a thread for good, so that the stored list matches the one the limit
    // was tested against.
    pinnedChats_ = pinnedChats();
    pinnedChats_.append(conversationId);
    co_await savePrefs();
    co_return true;
}

QCoro::Task<void> ChatEngine::unpinChat(QString conversationId) {
    pinnedChats_.removeAll(conversationId);
    co_await savePrefs();
}

QCoro::Task<void> ChatEngine::setArchived(QString conversationId, bool archived) {
    auto job = [this, conversationId, archived]() -> QCoro::Task<void> {
        // Looked up when the job runs, because the thread may have gone while the job waited in
        // the queue. An unknown id ends it without a write.
        const auto it = threads_.find(conversationId);
        if (it == threads_.end())
            co_return;
        it->archived = archived;
        co_await persist(conversationId);
        notify();
    };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

// --- folders ----------------------------------------------------------------------------------

std::optional<ChatFolder> ChatEngine::folder(const QString& id) const {
    for (const ChatFolder& f : folders_) {
        if (f.id == id)
            return f;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<ChatFolder>> ChatEngine::createFolder(QString name, QStringList chats,
                                                                int limit) {
    if (folders_.size() >= limit)
        co_return std::nullopt;
    // The id comes from the clock, so two folders made in the same microsecond would collide; x is
    // appended until the id is free.
    QString id = QStringLiteral("f") + QString::number(now().micros);
    while (folder(id))
        id += QLatin1Char('x');
    const ChatFolder made{id, name.trimmed(), chats};
    folders_.append(made);
    co_await savePrefs();
    co_return made;
}

// Shared by renaming and by adding or removing chats. An unknown id changes nothing and writes
// nothing.
QCoro::Task<void> ChatEngine::changeFolder(QString id,
                                           std::function<ChatFolder(const ChatFolder&)> change) {
    for (ChatFolder& f : folders_) {
        if (f.id != id)
            continue;
        f = change(f);
        // Neither f nor the loop is used after this wait, during which folders_ may change and
        // make them invalid.
        co_await savePrefs();
        co_return;
    }
}

QCoro::Task<void> ChatEngine::renameFolder(QString id, QString name) {
    const QString trimmed = name.trimmed();
    auto change = [trimmed](const ChatFolder& f) { return f.copyWith(trimmed, f.chats); };
    auto changing = changeFolder(id, std::move(change));
    co_await std::move(changing);
}

QCoro::Task<void> ChatEngine::deleteFolder(QString id) {
    const qsizetype removed = folders_.removeIf([&id](const ChatFolder& f) { return f.id == id; });
    // An unknown id removes nothing and so causes no write.
    if (removed > 0)
        co_await savePrefs();
}

QCoro::Task<void> ChatEngine::moveFolder(int from, int to) {
    if (from < 0 || from >= folders_.size())
        co_return;
    const ChatFolder moved = folders_.takeAt(from);
    // The target counts in the list after the removal: moving A from 0 to 2 in A, B, C leaves B, C
    // and then gives B, C, A. A target of 9 is clamped to the end, a negative one to the front.
    folders_.insert(std::clamp<qsizetype>(to, 0, folders_.size()), moved);
    co_await savePrefs();
}

QCoro::Task<void> ChatEngine::setInFolder(QString folderId, QString conversationId, bool add) {
    auto change = [conversationId, add](const ChatFolder& f) {
        QStringList chats = f.chats;
        if (add) {
            // Keeps a chat from being listed twice in one folder.
            if (!chats.contains(conversationId))
                chats.append(conversationId);
        } else {
            chats.removeAll(conversationId);
        }
        return f.copyWith(f.name, chats);
    };
    auto changing = changeFolder(folderId, std::move(change));
    co_await std::move(changing);
}

// --- merging a backup -------------------------------------------------------------------------

QCoro::Task<void> ChatEngine::restorePrefs(Json backedUp) {
    if (!backedUp.is_object())
        throw ArgumentError(QStringLiteral("prefs"), QStringLiteral("not an object"), QString());
    // A missing key is fine; only a present one of the wrong kind is refused. Once written, it
    // would make readPrefs() give every preference its default, so the test has to come before the
    // merge.
    const auto wrongKind = [&backedUp](const char* key, bool list) {
        const auto it = backedUp.find(key);
        return it != backedUp.end() && (list ? !it->is_array() : !it->is_object());
    };
    if (wrongKind("muted", false) || wrongKind("favorites", true) ||
        wrongKind("quiet_receipts", true) || wrongKind("pinned_chats", true) ||
        wrongKind("folders", true))
        throw ArgumentError(QStringLiteral("prefs"), QStringLiteral("wrong kind"), QString());
    const Json current = prefsJson();
    // Starting from the backup means that the flags and the default timer come from there, while
    // the mutes, lists and folders are merged below.
    Json merged = backedUp;

    // The current mute wins for a chat on both sides: a backup with A 0 and B 500 and a current B
    // 900 give A 0 and B 900.
    Json muted = backedUp.contains("muted") ? backedUp["muted"] : Json::object();
    for (auto it = current["muted"].begin(); it != current["muted"].end(); ++it)
        muted[it.key()] = it.value();
    merged["muted"] = std::move(muted);

    // Keeps the order of the first list and appends what only the second has: a, b with b, c gives
    // a, b, c.
    const auto unite = [](const Json& first, const Json& second) {
        Json out = Json::array();
        const auto addAll = [&out](const Json& list) {
            for (const Json& v : list) {
                if (std::find(out.begin(), out.end(), v) == out.end())
                    out.push_back(v);
            }
        };
        addAll(first);
        addAll(second);
        return out;
    };
    const Json none = Json::array();
    // Returns a reference, so both backedUp and none have to outlive its use.
    const auto listOf = [&](const char* key) -> const Json& {
        const auto it = backedUp.find(key);
        return it == backedUp.end() ? none : *it;
    };
    merged["favorites"] = unite(listOf("favorites"), current["favorites"]);
    merged["quiet_receipts"] = unite(listOf("quiet_receipts"), current["quiet_receipts"]);
    // The current pins go first, since order matters here: current b, c and backed up a, b become
    // b, c, a.
    merged["pinned_chats"] = unite(current["pinned_chats"], listOf("pinned_chats"));

    Json folders = current["folders"];
    for (const Json& f : listOf("folders")) {
        if (!f.is_object())
            continue;
        const auto id = getString(f, "id");
        // A folder whose id exists already keeps its current name and chats. One without an id is
        // added here, but readPrefs() skips it on loading.
        const bool taken = id && folder(*id).has_value();
        if (!taken)
            folders.push_back(f);
    }
    merged["folders"] = std::move(folders);

    // Written directly, as savePrefs() would write the members, which don't hold the merged state
    // yet. loadPrefs() then brings them in line with the file and notifies.
    const Bytes bytes = dumpCompact(merged);
    co_await store_->write(kPrefsFile, bytes);
    co_await loadPrefs();
}

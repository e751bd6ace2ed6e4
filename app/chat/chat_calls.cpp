/*
 * Sends call signals through the conversation's message channel and keeps a record of the group
 * call each conversation has running. A group signal updates that record in groupCalls_, adds the
 * started or ended line to the chat, and is then saved to disk. The record has to be loaded before
 * the first signal is applied, which applyGroupCallQueuedJob takes care of. Beside this, one ring
 * can be parked in a file and picked up later, and a few const checks decide who may call, allow
 * calls, join or start.
 */
#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "chat/chat_engine.h"
#include "crypto/mls_vault.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "storage/local_store.h"

namespace {
// Measured from the last signal applied to the call, not from its start, so a long call stays
// listed as long as people keep joining or leaving.
constexpr auto kRunningFor = std::chrono::hours(12);
// Applied in both directions in takePendingRing, so a ring stamped too far in the future is
// dropped like an old one.
constexpr auto kRingUsable = std::chrono::seconds(60);
const QString kGroupCallsFile = QStringLiteral("group_calls.json");
const QString kPendingRingFile = QStringLiteral("pending_ring.json");

// Notice arguments are held as strings, so a boolean travels as "1" or "0".
QString flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

QCoro::Task<void> ChatEngine::sendCallSignalJob(QString conversationId, QString callId,
                                                QString kind, std::optional<bool> camera,
                                                std::optional<QString> candidate,
                                                std::optional<bool> screen,
                                                std::optional<QString> sdp,
                                                std::optional<int64_t> seconds, bool video) {
    // All kinds share one payload format; the optional fields are passed on unset when the kind
    // has no use for them.
    const Bytes payload =
        encodeCall(callId, kind, now(), {camera, candidate, screen, sdp, seconds, video});
    // A ring is posted with "call" as its last argument, every other kind with "none".
    co_await post(conversationId, payload,
                  kind == QLatin1String("ring") ? QStringLiteral("call") : QStringLiteral("none"));
}

QCoro::Task<void> ChatEngine::sendCallSignal(QString conversationId, QString callId, QString kind,
                                             std::optional<bool> camera,
                                             std::optional<QString> candidate,
                                             std::optional<bool> screen, std::optional<QString> sdp,
                                             std::optional<int64_t> seconds, bool video) {
    // The arguments are captured by value because the job may run after this function has
    // returned.
    return serial([=, this] {
        return sendCallSignalJob(conversationId, callId, kind, camera, candidate, screen, sdp,
                                 seconds, video);
    });
}

QCoro::Task<void> ChatEngine::applyGroupCallQueuedJob(CallSignal signal) {
    // Loading comes first: without the stored entries, a leave or end for a call begun before a
    // restart would find no current call.
    if (!groupCallsLoaded_)
        co_await loadGroupCalls();
    if (applyGroupCall(signal))
        co_await saveGroupCalls();
    // Runs even when the record did not change, because applyGroupCall may have added a line to
    // the conversation.
    co_await persist(signal.conversationId);
    notify();
}

QCoro::Task<void> ChatEngine::applyGroupCallQueued(CallSignal signal) {
    return serial([=, this] { return applyGroupCallQueuedJob(signal); });
}

QCoro::Task<void> ChatEngine::sendGroupCallSignal(QString conversationId, QString callId,
                                                  QString kind, std::optional<int64_t> seconds,
                                                  bool video) {
    // The same signal as this device would apply it, so its own joins and leaves go through
    // applyGroupCall like those of others.
    CallSignal local;
    local.conversationId = conversationId;
    local.from = accountId_;
    local.fromDevice = deviceId_;
    local.callId = callId;
    local.kind = kind;
    local.video = video;
    local.group = true;
    local.seconds = seconds;
    local.at = now();
    // The exception is carried out of the handler because C++ does not allow co_await inside a
    // catch block.
    std::exception_ptr failure;
    try {
        co_await sendCallSignal(conversationId, callId, kind, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, seconds, video);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Leaving or ending must not leave this device listed in a call it has left.
        if (kind == QLatin1String("leave") || kind == QLatin1String("end"))
            co_await applyGroupCallQueued(local);
        std::rethrow_exception(failure);
    }
    // A decline changes nothing in the record of the call, so it is sent but not applied here.
    if (kind != QLatin1String("decline"))
        co_await applyGroupCallQueued(local);
}

// Returns true when the caller should save the record. A conversation holds at most one call, and
// a signal counts as current when its call id matches that entry.
bool ChatEngine::applyGroupCall(const CallSignal& signal) {
    // People are counted by device: one account in the call from two devices makes two entries,
    // and the call goes on until both have left.
    const QString person = signal.from + QLatin1Char(':') + signal.fromDevice;
    const QString gid = signal.conversationId;
    auto it = groupCalls_.find(gid);
    const bool current = it != groupCalls_.end() && it->call == signal.callId;
    const auto fresh = [&] {
        GroupCallInfo info;
        info.call = signal.callId;
        info.by = signal.from;
        info.video = signal.video;
        info.at = signal.at;
        info.last = signal.at;
        return info;
    };
    if (signal.kind == QLatin1String("ring")) {
        // A ring with a new call id replaces whatever entry the conversation held and writes the
        // start line. A repeated ring for the current call just adds the person, so the line is
        // not written twice.
        if (!current) {
            GroupCallInfo info = fresh();
            info.people.insert(person);
            groupCalls_.insert(gid, info);
            ChatMessage m;
            // The id is derived from the call id, which lets the end branch below find out whether
            // this start line exists.
            m.id = QStringLiteral("gcall-") + signal.callId;
            m.conversationId = gid;
            m.sender = signal.from;
            m.sentAt = signal.at;
            m.text = (signal.video ? QStringLiteral("Video") : QStringLiteral("Voice")) +
                     QStringLiteral(" call started");
            m.system = true;
            m.notice = QStringLiteral("group_call");
            m.noticeArgs = {{QStringLiteral("by"), signal.from},
                            {QStringLiteral("call"), signal.callId},
                            {QStringLiteral("video"), flag(signal.video)}};
            add(m);
        } else {
            it->people.insert(person);
            it->last = signal.at;
        }
        return true;
    }
    if (signal.kind == QLatin1String("join")) {
        // A join can arrive for a call whose ring was not applied here. The entry then takes the
        // joiner as its starter and the join time as its start, and no start line is added.
        if (!current)
            it = groupCalls_.insert(gid, fresh());
        it->people.insert(person);
        it->last = signal.at;
        return true;
    }
    if (signal.kind == QLatin1String("leave")) {
        // A leave for another or an already ended call must not touch the entry now running.
        if (!current)
            return false;
        it->people.remove(person);
        it->last = signal.at;
        // The last person leaving ends the call without an end signal, so the length is worked out
        // from the times.
        if (it->people.isEmpty())
            endGroupCall(gid, *it, signal.at, std::nullopt);
        return true;
    }
    if (signal.kind == QLatin1String("end")) {
        if (current) {
            // The entry is still there, so the length sent with the signal is used, or a computed
            // one when it is missing.
            endGroupCall(gid, *it, signal.at, signal.seconds);
        } else if (signal.seconds && messageById(gid, QStringLiteral("gcall-") + signal.callId)) {
            // The call is no longer current, for example because everyone had left. The end line
            // is written under the same id as before, provided the signal brings a length and the
            // start line is in the chat.
            groupEndLine(gid, signal.callId, signal.at, *signal.seconds, signal.video);
        }
        return true;
    }
    return false;
}

void ChatEngine::endGroupCall(const QString& conversationId, const GroupCallInfo& info, Time end,
                              std::optional<int64_t> seconds) {
    // Callers pass a reference into groupCalls_, and the removal below destroys that entry, so a
    // copy is needed for the rest.
    const GroupCallInfo copy = info;
    groupCalls_.remove(conversationId);
    // A length from the signal wins. Otherwise a call from 10:00:00 to 10:02:05 gives 125, and an
    // end stamped before the start gives 0 instead of a negative number.
    const int64_t length =
        seconds ? *seconds
                : std::max<int64_t>(
                      0, std::chrono::duration_cast<std::chrono::seconds>(end - copy.at).count());
    groupEndLine(conversationId, copy.call, end, length, copy.video);
}

void ChatEngine::groupEndLine(const QString& conversationId, const QString& callId, Time at,
                              int64_t seconds, bool video) {
    ChatMessage m;
    m.id = QStringLiteral("gcall-end-") + callId;
    m.conversationId = conversationId;
    // The line carries this account as its sender, whoever ended the call.
    m.sender = accountId_;
    m.sentAt = at;
    m.text = QStringLiteral("Call ended");
    m.system = true;
    m.notice = QStringLiteral("group_call_ended");
    m.noticeArgs = {{QStringLiteral("call"), callId},
                    {QStringLiteral("seconds"), QString::number(seconds)},
                    {QStringLiteral("video"), flag(video)}};
    add(m);
}

QCoro::Task<void> ChatEngine::loadGroupCalls() {
    if (groupCallsLoaded_)
        co_return;
    // Set before the first suspension, so a second caller arriving during the read returns at
    // once. A failed read therefore leaves the map as it is and is not repeated.
    groupCallsLoaded_ = true;
    try {
        const auto bytes = co_await store_->read(kGroupCallsFile);
        if (!bytes)
            co_return;
        const auto value = parseValue(*bytes);
        if (!value || !value->is_object())
            co_return;
        for (auto it = value->begin(); it != value->end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            // An entry already in memory is newer than the file and is kept.
            if (groupCalls_.contains(key))
                continue;
            if (const auto info = GroupCallInfo::fromJson(it.value()))
                groupCalls_.insert(key, *info);
        }
    } catch (...) {
    }
}

QCoro::Task<void> ChatEngine::saveGroupCalls() {
    Json obj = Json::object();
    for (auto it = groupCalls_.constBegin(); it != groupCalls_.constEnd(); ++it)
        obj[it.key().toStdString()] = it->toJson();
    // A failed write is swallowed so that the signal still reaches the chat; the map in memory
    // stays in force.
    try {
        co_await store_->write(kGroupCallsFile, dumpCompact(obj));
    } catch (...) {
    }
}

std::optional<GroupCallInfo> ChatEngine::runningGroupCall(const QString& conversationId) const {
    const auto it = groupCalls_.constFind(conversationId);
    // With the last signal at 08:00 the call is still returned at 20:00 and no longer after that.
    // The entry itself stays in the map; it is just not reported.
    if (it == groupCalls_.constEnd() || now() - it->last > kRunningFor)
        return std::nullopt;
    return *it;
}

// The signal's kind is not stored, since takePendingRing sets it to "ring". All rings share one
// file name, and a write error reaches the caller.
QCoro::Task<void> ChatEngine::keepPendingRing(CallSignal signal) {
    Json obj = Json::object();
    obj["conversation_id"] = signal.conversationId;
    obj["from_account"] = signal.from;
    obj["from_device"] = signal.fromDevice;
    obj["call_id"] = signal.callId;
    obj["video"] = signal.video;
    obj["at"] = isoUtc(signal.at);
    if (signal.group)
        obj["group"] = true;
    co_await store_->write(kPendingRingFile, dumpCompact(obj));
}

QCoro::Task<std::optional<CallSignal>> ChatEngine::takePendingRing() {
    std::optional<Json> value;
    try {
        const auto bytes = co_await store_->read(kPendingRingFile);
        if (!bytes)
            co_return std::nullopt;
        value = parseValue(*bytes);
        if (!value || !value->is_object())
            co_return std::nullopt;
        // Removed before the fields are read, so a ring is handed out once, and one with missing
        // fields or a stale time does not come back at the next start.
        co_await store_->remove(kPendingRingFile);
    } catch (...) {
        co_return std::nullopt;
    }
    try {
        CallSignal s;
        s.conversationId = requireString(*value, "conversation_id");
        s.from = requireString(*value, "from_account");
        s.fromDevice = requireString(*value, "from_device");
        s.callId = requireString(*value, "call_id");
        s.video = requireBool(*value, "video");
        const auto at = parseIso(requireString(*value, "at"));
        if (!at)
            co_return std::nullopt;
        s.at = *at;
        s.kind = QStringLiteral("ring");
        s.group = getBool(*value, "group").value_or(false);
        // A ring 45 seconds old is returned, one 61 seconds old is not. The lower bound covers a
        // sender whose clock runs ahead of this one.
        const auto age = now() - s.at;
        if (age > kRingUsable || age < -kRingUsable)
            co_return std::nullopt;
        co_return s;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> ChatEngine::forgetPendingRing() {
    try {
        co_await store_->remove(kPendingRingFile);
    } catch (...) {
    }
}

bool ChatEngine::acceptsCallFrom(const QString& accountId) const {
    if (!reach_.callsFromContactsOnly())
        return true;
    return contacts_.contains(accountId);
}

bool ChatEngine::callsAllowed(const QString& conversationId) const {
    // For direct conversations: a group or a request still open gives false whatever the calls
    // setting says.
    const auto it = threads_.constFind(conversationId);
    return it != threads_.constEnd() && !it->isGroup() && !isRequest(conversationId) &&
           it->conversation.settings.calls;
}

bool ChatEngine::canAllowCalls(const QString& conversationId) const {
    const auto it = threads_.constFind(conversationId);
    // The permission belongs to the person who did not create the conversation; without a known
    // creator nobody gets it here.
    return it != threads_.constEnd() && !it->isGroup() && !isRequest(conversationId) &&
           it->conversation.createdBy && *it->conversation.createdBy != accountId_;
}

bool ChatEngine::canJoinGroupCall(const QString& conversationId) const {
    const auto it = threads_.constFind(conversationId);
    return it != threads_.constEnd() && it->isGroup() && it->state == ThreadState::ready;
}

bool ChatEngine::canStartGroupCall(const QString& conversationId) const {
    // Starting asks for everything joining does, and also for admin rights when the group
    // restricts calls to admins. This check also proves that the thread looked up below exists.
    if (!canJoinGroupCall(conversationId))
        return false;
    const ChatThread& t = threads_[conversationId];
    return !t.conversation.settings.groupCallsAdmins || t.isAdmin(accountId_);
}

QCoro::Task<CallKey> ChatEngine::callKey(QString conversationId, QString callId) {
    // Captured by value because the vault runs this with its MlsDevice outside this function's own
    // flow. The key depends on both the conversation and the call id.
    auto derive = [conversationId, callId](MlsDevice& d) {
        return d.callKey(conversationId, callId);
    };
    auto deriving = vault_->read(std::move(derive));
    CallKey key = co_await std::move(deriving);
    co_return key;
}

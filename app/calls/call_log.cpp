/*
 * Keeps finished calls, favourite conversations and a seen mark in memory and mirrors them to one
 * sealed JSON file. load() reads, opens and parses the file and takes the result over only when
 * the whole chain succeeded. A change alters memory first, then goes through changedAndSave(),
 * which emits the signal and queues save(). broken_ links the two directions: load() sets it when
 * the file could not be read or opened, and save() then writes nothing.
 */
#include "calls/call_log.h"

#include "crypto/mls_vault.h"
#include "crypto/vault_labels.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/json.h"
#include "platform/serial_queue.h"
#include "storage/local_store.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringDecoder>
#include <algorithm>
#include <stdexcept>

namespace {

// The widest instant a stored time may name: 100,000,000 days either side of the epoch.
constexpr int64_t kMaxMillis = 8'640'000'000'000'000;

QString callLogLabel() {
    return QString::fromLatin1(vaultLabels::callLog.data(), qsizetype(vaultLabels::callLog.size()));
}

// Division truncates toward zero, so a negative remainder means one step further down: -1500
// microseconds gives -1 with remainder -500, hence -2, while -2000 gives exactly -2. Rounding down
// keeps order, so a call at or before the seen mark is still so after a save and a load.
int64_t toMillis(Time t) {
    // Whole milliseconds, rounded down also before the epoch.
    const int64_t m = t.micros / 1000;
    return (t.micros % 1000 < 0) ? m - 1 : m;
}

const SystemClock& systemClock() {
    static const SystemClock clock;
    return clock;
}

// Collects a parse apart from the log, so an exception halfway leaves no half-read state in the
// members. seen stays empty when the file has no usable mark, and load() then keeps the one it
// has.
struct ReadLog {
    QList<CallRecord> entries;
    QStringList favorites;
    std::optional<Time> seen;
};

// Throws on anything that is not this file's form; single malformed records are skipped.
ReadLog readPlain(const Bytes& plain) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(plain);
    if (utf8.hasError())
        throw std::runtime_error("call log: not UTF-8");
    const std::optional<Json> value = parseValue(plain);
    if (!value || !value->is_object())
        throw std::runtime_error("call log: not an object");
    ReadLog out;
    if (value->contains("calls")) {
        const Json& calls = (*value)["calls"];
        if (!calls.is_array())
            throw std::runtime_error("call log: calls");
        for (const Json& item : calls) {
            if (!item.is_object())
                throw std::runtime_error("call log: call");
            if (std::optional<CallRecord> r = CallRecord::fromJson(item))
                out.entries.append(std::move(*r));
        }
    }
    if (value->contains("seen")) {
        const Json& seen = (*value)["seen"];
        // The parser stores non-negative integers as unsigned and negative ones as signed, hence
        // two branches. The upper bound keeps the conversion to microseconds in range: 8.64e15 *
        // 1000 is 8.64e18, below the int64 limit of about 9.22e18.
        if (seen.is_number_integer() && !seen.is_number_unsigned())
            out.seen = Time{seen.get<int64_t>() * 1000, true};
        else if (seen.is_number_unsigned() && seen.get<uint64_t>() <= uint64_t(kMaxMillis))
            out.seen = Time{int64_t(seen.get<uint64_t>()) * 1000, true};
    }
    if (value->contains("fav")) {
        const Json& fav = (*value)["fav"];
        if (!fav.is_array())
            throw std::runtime_error("call log: fav");
        for (const Json& item : fav) {
            if (!item.is_string())
                continue;
            const QString id = QString::fromStdString(item.get<std::string>());
            // A repeated id keeps its first place, so the list holds each conversation once.
            if (!out.favorites.contains(id))
                out.favorites.append(id);
        }
    }
    return out;
}

bool isText(const Json& j, const char* key) {
    return j.contains(key) && j[key].is_string();
}

bool isBool(const Json& j, const char* key) {
    return j.contains(key) && j[key].is_boolean();
}

} // namespace

// --- records ---

Json CallRecord::toJson() const {
    // Duration and group flag are written only when set; fromJson() reads their absence as no
    // duration and no group call. The start loses its microseconds: 1500 becomes 1 and comes back
    // as 1000.
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["c"] = conversationId.toStdString();
    j["p"] = peer.toStdString();
    j["o"] = outgoing;
    j["v"] = video;
    j["t"] = toMillis(at);
    if (duration)
        j["d"] = int64_t(duration->count());
    j["e"] = callEndName(end).toStdString();
    if (group)
        j["g"] = true;
    return j;
}

std::optional<CallRecord> CallRecord::fromJson(const Json& j) {
    if (!j.is_object() || !isText(j, "id") || !isText(j, "c") || !isText(j, "p") ||
        !isBool(j, "o") || !isBool(j, "v") || !j.contains("t") || !j["t"].is_number_integer())
        return std::nullopt;
    const Json& t = j["t"];
    int64_t millis = 0;
    if (t.is_number_unsigned()) {
        if (t.get<uint64_t>() > uint64_t(kMaxMillis))
            return std::nullopt;
        millis = int64_t(t.get<uint64_t>());
    } else {
        millis = t.get<int64_t>();
    }
    if (millis > kMaxMillis || millis < -kMaxMillis)
        return std::nullopt;
    CallRecord r;
    // A null duration counts as absent, but one of the wrong type or too large for int64 rejects
    // the whole record.
    if (j.contains("d") && !j["d"].is_null()) {
        const Json& d = j["d"];
        if (!d.is_number_integer() || (d.is_number_unsigned() && d.get<uint64_t>() > INT64_MAX))
            return std::nullopt;
        r.duration = std::chrono::milliseconds(d.get<int64_t>());
    }
    r.id = QString::fromStdString(j["id"].get<std::string>());
    r.conversationId = QString::fromStdString(j["c"].get<std::string>());
    r.peer = QString::fromStdString(j["p"].get<std::string>());
    r.outgoing = j["o"].get<bool>();
    r.video = j["v"].get<bool>();
    r.at = Time{millis * 1000, true};
    r.end = CallEnd::hungUp;
    // An end name that is missing or unknown reads as hungUp, which unseenMissed() does not count.
    if (isText(j, "e"))
        r.end = callEndNamed(QString::fromStdString(j["e"].get<std::string>()))
                    .value_or(CallEnd::hungUp);
    r.group = j.contains("g") && j["g"].is_boolean() && j["g"].get<bool>();
    return r;
}

// --- the log ---

std::unique_ptr<CallLog> CallLog::on(std::shared_ptr<LocalStore> store,
                                     std::shared_ptr<MlsVault> vault) {
    return std::make_unique<CallLog>(std::move(store), std::move(vault));
}

CallLog::CallLog(std::shared_ptr<LocalStore> store, std::shared_ptr<MlsVault> vault,
                 const Clock* clock)
    : CallLog(std::move(store), Sealer{}, clock) {
    // Without a vault both functions stay empty; load() then finds nothing and save() returns at
    // once. With one, each function holds its own reference, so the vault lives as long as a copy
    // of either.
    if (vault) {
        sealer_.seal = [vault](QString label, Bytes data) {
            return vault->sealData(std::move(label), std::move(data));
        };
        sealer_.open = [vault](QString label, Bytes sealed) {
            return vault->openData(std::move(label), std::move(sealed));
        };
    }
}

CallLog::CallLog(std::shared_ptr<LocalStore> store, Sealer sealer, const Clock* clock)
    : store_(std::move(store))
    , sealer_(std::move(sealer))
    , clock_(clock ? clock : &systemClock())
    , saves_(std::make_unique<SerialQueue>()) {}

CallLog::~CallLog() = default;

QCoro::Task<void> CallLog::load() {
    broken_ = false;
    entries_.clear();
    favorites_.clear();
    const QPointer<CallLog> self(this);
    std::shared_ptr<LocalStore> store = store_;
    if (!store || !sealer_.open) {
        emit changed();
        co_return;
    }
    // A file that cannot even be read counts as unreadable: the chat still starts.
    std::optional<Bytes> sealed;
    // The handler notes the failure in a local, because the log may be gone after the await and
    // its members may be touched only once self was checked.
    bool unreadable = false;
    try {
        auto reading = store->read(kFile);
        sealed = co_await reading;
    } catch (...) {
        unreadable = true;
    }
    if (!self)
        co_return;
    if (unreadable) {
        broken_ = true;
        emit changed();
        co_return;
    }
    // No file yet is not an error: broken_ stays false, so the first change can create it.
    if (!sealed) {
        emit changed();
        co_return;
    }
    Seal open = sealer_.open;
    bool failed = false;
    ReadLog read;
    try {
        auto opening = open(callLogLabel(), *sealed);
        const Bytes plain = co_await opening;
        read = readPlain(plain);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        broken_ = true;
    } else {
        entries_ = std::move(read.entries);
        sortNewestFirst();
        favorites_ = std::move(read.favorites);
        if (read.seen)
            seen_ = *read.seen;
    }
    emit changed();
}

void CallLog::sortNewestFirst() {
    // Stable, so records with the same start keep their order; add() puts the new one in front,
    // and it stays ahead of its equals.
    std::stable_sort(
        entries_.begin(), entries_.end(),
        [](const CallRecord& a, const CallRecord& b) { return a.at.micros > b.at.micros; });
}

void CallLog::add(CallRecord record) {
    // The id is copied before the record is moved from. A record whose id is already present
    // replaces the old one. Past the cap the oldest start is cut, which can be the record just
    // added.
    const QString id = record.id;
    entries_.removeIf([&](const CallRecord& r) { return r.id == id; });
    entries_.prepend(std::move(record));
    sortNewestFirst();
    if (entries_.size() > cap)
        entries_.resize(cap);
    changedAndSave();
}

void CallLog::remove(const QString& callId) {
    entries_.removeIf([&](const CallRecord& r) { return r.id == callId; });
    changedAndSave();
}

void CallLog::clear() {
    entries_.clear();
    changedAndSave();
}

bool CallLog::isFavorite(const QString& conversationId) const {
    return favorites_.contains(conversationId);
}

bool CallLog::toggleFavorite(const QString& conversationId) {
    // Removing 0 entries means the id was not there and is to be added. A refusal changes nothing,
    // so it neither emits nor saves.
    if (favorites_.removeAll(conversationId) == 0) {
        if (favorites_.size() >= kMaxFavorites)
            return false;
        favorites_.append(conversationId);
    }
    changedAndSave();
    return true;
}

int CallLog::unseenMissed() const {
    int n = 0;
    for (const CallRecord& r : entries_)
        if (!r.outgoing && (r.end == CallEnd::noAnswer || r.end == CallEnd::busy) &&
            r.at.micros > seen_.micros)
            ++n;
    return n;
}

void CallLog::markSeen() {
    if (unseenMissed() == 0)
        return;
    // At least now: a missed call logged later with an older start stays seen.
    Time mark = clock_->now().toUtc();
    // The mark ends at the later of now and the newest start: with now at 100 and a record at 130
    // it becomes 130, so unseenMissed() is 0 afterwards.
    for (const CallRecord& r : entries_)
        if (r.at.micros > mark.micros)
            mark = Time{r.at.micros, true};
    seen_ = mark;
    changedAndSave();
}

void CallLog::changedAndSave() {
    emit changed();
    const QPointer<CallLog> self(this);
    // The job reads the log when its turn comes, so it writes the state of that moment, later
    // changes included. If the log is gone by then, it does nothing.
    auto job = [self]() -> QCoro::Task<void> {
        if (self)
            co_await self->save();
    };
    // A failed save is dropped quietly: the next change saves again.
    detach(this, saves_->run(std::move(job)), QStringLiteral("call log save"),
           [](const DetachFailure&) {});
}

QCoro::Task<void> CallLog::saved() {
    // An empty job at the end of the queue finishes after the saves queued before it.
    auto job = []() -> QCoro::Task<void> { co_return; };
    auto waiting = saves_->run(std::move(job));
    co_await waiting;
}

QCoro::Task<void> CallLog::save() {
    if (broken_ || !store_ || !sealer_.seal)
        co_return;
    Json file = Json::object();
    file["v"] = 1;
    file["seen"] = toMillis(seen_);
    Json calls = Json::array();
    for (const CallRecord& r : entries_)
        calls.push_back(r.toJson());
    file["calls"] = std::move(calls);
    Json fav = Json::array();
    for (const QString& id : favorites_)
        fav.push_back(id.toStdString());
    file["fav"] = std::move(fav);
    // Copies: the log may go while the seal and the write run; the write still completes.
    std::shared_ptr<LocalStore> store = store_;
    Seal seal = sealer_.seal;
    auto sealing = seal(callLogLabel(), dumpCompact(file));
    const Bytes sealed = co_await sealing;
    auto writing = store->write(kFile, sealed);
    co_await writing;
}

/*
 * Turns team messages into JSON bytes and back, and moves entries between this device's TeamState
 * and the other devices. A local write changes the state, is saved, and then goes out in chunks; a
 * received "set" passes its entries through allowed(), which sends each to the merge, to the
 * parked list or nowhere. Parked entries wait for useSeats(), which judges them again under the
 * new seat list. A "hello" is answered with the full snapshot, which is how a device that missed
 * messages catches up.
 */
#include "business/team_sync.h"

#include "storage/argument_error.h"

namespace {

const char* opWord(TeamMessage::Op op) {
    switch (op) {
    case TeamMessage::Op::hello:
        return "hello";
    case TeamMessage::Op::team:
        return "team";
    case TeamMessage::Op::set:
        break;
    }
    return "set";
}

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing past U+10FFFF.
bool validUtf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        // Bounds for the second byte only; the special leads narrow them. E0 80 80 would be
        // overlong, ED A0 80 is the surrogate U+D800, and F4 90 80 80 is U+110000.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        // A sequence needs more + 1 bytes: with two left and more = 2 it is cut short, and p[2]
        // below would lie past the end.
        if (end - p <= more)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= more; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += more + 1;
    }
    return true;
}

// This prefix list and the next repeat the two branches of mayWrite(). A prefix added only there
// would still be refused by allowed().
bool isReplyOrSettings(QStringView key) {
    return key.startsWith(u"reply/") || key.startsWith(u"settings/");
}

bool isCaseNoteOrClaim(QStringView key) {
    return key.startsWith(u"case/") || key.startsWith(u"note/") || key.startsWith(u"claim/");
}

// Used by both encode() and chunks(), so the size measured is the size sent.
QByteArray entryBytes(const TeamEntry& e) {
    return dumpCompact(e.toJson());
}

} // namespace

QByteArray TeamMessage::encode() const {
    // Compact JSON composes: the message is its head, the entries' own bytes and the tail.
    QByteArray out = QByteArrayLiteral("{\"v\":1,\"type\":\"bteam\",\"op\":\"");
    out += opWord(op);
    out += '"';
    if (!items.empty()) {
        out += QByteArrayLiteral(",\"items\":[");
        bool first = true;
        for (const auto& e : items) {
            if (!first)
                out += ',';
            first = false;
            out += entryBytes(e);
        }
        out += ']';
    }
    out += '}';
    return out;
}

std::optional<TeamMessage> TeamMessage::decode(const QByteArray& bytes) {
    try {
        // Checked on the raw bytes because the conversion to QString replaces malformed sequences
        // instead of failing.
        if (!validUtf8(bytes))
            return std::nullopt;
        auto parsed = parseValue(bytes);
        if (!parsed || !parsed->is_object())
            return std::nullopt;
        Json& j = *parsed;
        const auto v = j.find("v");
        if (v == j.end() || !v->is_number_integer() || v->get<int64_t>() != 1)
            return std::nullopt;
        const auto type = j.find("type");
        if (type == j.end() || !type->is_string() || type->get_ref<const std::string&>() != "bteam")
            return std::nullopt;
        const auto op = j.find("op");
        if (op == j.end() || !op->is_string())
            return std::nullopt;
        TeamMessage message;
        const auto& word = op->get_ref<const std::string&>();
        if (word == "set")
            message.op = Op::set;
        else if (word == "hello")
            message.op = Op::hello;
        else if (word == "team")
            message.op = Op::team;
        else
            return std::nullopt;
        const auto items = j.find("items");
        if (items == j.end() || items->is_null())
            return message;
        // Too many items refuse the whole message. chunks() stays below this: the shortest valid
        // entry takes 28 bytes plus a separator, so 40,000 bytes hold at most 1,379.
        if (!items->is_array() || items->size() > size_t(kMaxItems))
            return std::nullopt;
        message.items.reserve(items->size());
        for (auto& item : *items) {
            if (auto e = TeamEntry::fromJson(std::move(item)))
                message.items.push_back(std::move(*e));
        }
        return message;
    } catch (...) {
        // Only allocation can throw here; a payload that cannot be read is simply not ours.
        return std::nullopt;
    }
}

std::vector<TeamMessage> TeamMessage::chunks(const std::vector<TeamEntry>& entries) {
    std::vector<TeamMessage> out;
    TeamMessage current;
    qsizetype running = 0;
    for (const auto& e : entries) {
        // The bytes encode() writes for this entry, plus its separator.
        const qsizetype size = entryBytes(e).size() + 1;
        // With 39,000 bytes gathered, an entry of 2,000 starts a new message. The emptiness test
        // keeps an oversized first entry from pushing out an empty message before it.
        if (!current.items.empty() && running + size > kChunkBytes) {
            out.push_back(std::move(current));
            current = TeamMessage{};
            running = 0;
        }
        current.items.push_back(e);
        running += size;
    }
    if (!current.items.empty())
        out.push_back(std::move(current));
    return out;
}

// encode() puts the type within the first 21 bytes, well inside the 64 read here. A match is only
// a hint, since other text may contain the word; decode() decides.
bool TeamMessage::looksLike(const QByteArray& bytes) {
    const QString head = QString::fromUtf8(bytes.left(64));
    return head.contains(u"\"bteam\"");
}

TeamTransport::~TeamTransport() = default;

void SeatTable::addSeat(const QString& seat, SeatRole role) {
    roles_.insert(seat, role);
}

void SeatTable::addDevice(const QString& device, const QString& seat) {
    deviceSeats_.insert(device, seat);
}

// A device whose seat has no role is none here, while roleOf() calls an unlisted seat an agent.
// Testing at lookup lets devices and seats be added in either order.
std::optional<SeatTable::DeviceSeat> SeatTable::ofDevice(const QString& device) const {
    const auto it = deviceSeats_.constFind(device);
    if (it == deviceSeats_.cend() || !roles_.contains(*it))
        return std::nullopt;
    return DeviceSeat{*it, roles_.value(*it)};
}

SeatRole SeatTable::roleOf(const QString& seat) const {
    return roles_.value(seat, SeatRole::agent);
}

TeamSync::TeamSync(TeamState& state, QString seat, QString device, TeamTransport& transport,
                   Callbacks callbacks)
    : state_(state)
    , seat_(std::move(seat))
    , device_(std::move(device))
    , transport_(transport)
    , callbacks_(std::move(callbacks)) {}

QCoro::Task<std::vector<TeamEntry>> TeamSync::write(std::vector<std::pair<QString, Json>> values) {
    for (const auto& [key, value] : values) {
        if (!TeamEntry::validKey(key))
            throw ArgumentError(QStringLiteral("key"), QStringLiteral("invalid team key"), key);
    }
    std::vector<TeamEntry> written;
    written.reserve(values.size());
    for (auto& [key, value] : values)
        written.push_back(state_.write(key, std::move(value), device_, seat_));
    if (callbacks_.changed)
        callbacks_.changed();
    // Saved before sending: if the save throws, nothing goes out, though the state already holds
    // the new entries.
    if (callbacks_.save) {
        auto saved = callbacks_.save();
        co_await saved;
    }
    auto messages = TeamMessage::chunks(written);
    auto sent = sendAll(std::move(messages));
    co_await sent;
    co_return written;
}

// The parameters are taken by value because the coroutine may suspend and outlive the caller's own
// objects.
QCoro::Task<void> TeamSync::receive(TeamMessage message, QString sender) {
    // Our own messages coming back are dropped, so a hello does not make its sender answer itself.
    if (sender == device_)
        co_return;
    switch (message.op) {
    case TeamMessage::Op::hello: {
        auto sent = sendSnapshot();
        co_await sent;
        co_return;
    }
    case TeamMessage::Op::team:
        co_return;
    case TeamMessage::Op::set:
        break;
    }
    std::vector<TeamEntry> accepted;
    for (auto& e : message.items) {
        switch (allowed(e, sender)) {
        case Verdict::accept:
            accepted.push_back(std::move(e));
            break;
        case Verdict::park:
            park(std::move(e), sender);
            break;
        case Verdict::refuse:
            break;
        }
    }
    auto merged = mergeAccepted(std::move(accepted));
    co_await merged;
}

QCoro::Task<void> TeamSync::hello() {
    auto sent = transport_.send(TeamMessage{TeamMessage::Op::hello, {}});
    co_await sent;
}

QCoro::Task<void> TeamSync::sendSnapshot() {
    // The chunks copy the entries before the first wait, so writes made during sending do not
    // disturb them.
    auto messages = TeamMessage::chunks(state_.snapshot());
    auto sent = sendAll(std::move(messages));
    co_await sent;
}

QCoro::Task<void> TeamSync::useSeats(SeatTable seats) {
    seats_ = std::move(seats);
    std::deque<Parked> waiting;
    // Emptied by swap first, because park() appends to parked_ while the loop below runs.
    waiting.swap(parked_);
    std::vector<TeamEntry> accepted;
    for (auto& p : waiting) {
        switch (allowed(p.entry, p.sender)) {
        case Verdict::accept:
            accepted.push_back(std::move(p.entry));
            break;
        case Verdict::park:
            park(std::move(p.entry), p.sender);
            break;
        case Verdict::refuse:
            break;
        }
    }
    auto merged = mergeAccepted(std::move(accepted));
    co_await merged;
}

TeamSync::Verdict TeamSync::allowed(const TeamEntry& entry, const QString& sender) const {
    const QString& key = entry.key;
    const bool guarded = isReplyOrSettings(key);
    if (!guarded && !isCaseNoteOrClaim(key))
        return Verdict::refuse;
    // Empty in two cases: there is no seat list yet, or the list does not place the sender in a
    // listed seat.
    const auto from = seats_ ? seats_->ofDevice(sender) : std::nullopt;
    if (entry.stamp.device == sender) {
        // The sender's own write: its stamp must name the sender's own seat.
        if (from)
            return entry.stamp.seat == from->seat && mayWrite(from->role, key) ? Verdict::accept
                                                                               : Verdict::refuse;
        // Unknown sender: cases, notes and claims are open to every seat; the rest waits.
        return guarded ? Verdict::park : Verdict::accept;
    }
    // Relayed from a snapshot: cases, notes and claims are judged by their writer's seat.
    if (!guarded)
        return !seats_ || mayWrite(seats_->roleOf(entry.stamp.seat), key) ? Verdict::accept
                                                                          : Verdict::refuse;
    // A relayed reply or setting is judged by the device that passes it on, not by the stamped
    // writer: an owner's setting in an agent's snapshot is refused, the same one from an admin is
    // accepted.
    if (!from)
        return Verdict::park;
    return from->role == SeatRole::owner || from->role == SeatRole::admin ? Verdict::accept
                                                                          : Verdict::refuse;
}

void TeamSync::park(TeamEntry entry, const QString& sender) {
    // When the list is full the oldest entry is dropped; a later snapshot can bring it again.
    if (qsizetype(parked_.size()) >= kMaxParked)
        parked_.pop_front();
    parked_.push_back({std::move(entry), sender});
}

QCoro::Task<void> TeamSync::mergeAccepted(std::vector<TeamEntry> accepted) {
    if (accepted.empty())
        co_return;
    const auto stored = state_.mergeAll(std::move(accepted));
    // A repeated delivery stores nothing and so causes neither a change notice nor a save.
    if (stored.empty())
        co_return;
    if (callbacks_.changed)
        callbacks_.changed();
    if (callbacks_.save) {
        auto saved = callbacks_.save();
        co_await saved;
    }
}

QCoro::Task<void> TeamSync::sendAll(std::vector<TeamMessage> messages) {
    // One at a time and in order; a send that throws ends the loop and leaves the rest unsent.
    for (auto& m : messages) {
        auto sent = transport_.send(std::move(m));
        co_await sent;
    }
}

/*
 * Keeps a team's shared entries in a vector, with a hash from each key to its position, and
 * decides which of two stamped entries survives. Local writes take the next clock and overwrite;
 * received and loaded entries go through merge(), which compares stamps. Entries are replaced in
 * place and never removed, so the stored positions stay valid. JSON is checked field by field
 * before it becomes an entry, and clock_ is kept at or above the clocks of the entries held, so a
 * new write is stamped later than what it replaces.
 */
#include "business/team_state.h"

#include "platform/regex.h"
#include "storage/argument_error.h"

#include <limits>
#include <type_traits>

namespace {

// Counted in UTF-16 units. The pattern alone would let longer keys through: four full segments
// already take 4 * 81 = 324.
constexpr qsizetype kMaxKeyLength = 256;
constexpr qsizetype kMaxStampText = 64;

const Pattern& keyPattern() {
    static const Pattern p(QStringLiteral("[a-z]+(/[A-Za-z0-9._:-]{1,80}){0,4}"));
    return p;
}

const Pattern& segmentPattern() {
    static const Pattern p(QStringLiteral("[A-Za-z0-9._:-]{1,80}"));
    return p;
}

QString segment(const QString& text) {
    if (!TeamKeys::validSegment(text))
        throw ArgumentError(QStringLiteral("key"), QStringLiteral("not one key segment"), text);
    return text;
}

// A stamp text from JSON: a string of at most 64 UTF-16 units.
std::optional<QString> stampText(const Json& j) {
    if (!j.is_string())
        return std::nullopt;
    QString s = QString::fromStdString(j.get_ref<const std::string&>());
    if (s.size() > kMaxStampText)
        return std::nullopt;
    return s;
}

// One body serves both fromJson() overloads: J is const for a borrowed document and not for an
// expiring one. A failed check returns none, and the value is moved out only after the checks have
// passed.
template <typename J> std::optional<TeamEntry> readEntry(J&& j) {
    if (!j.is_object())
        return std::nullopt;
    const auto k = j.find("k");
    if (k == j.end() || !k->is_string())
        return std::nullopt;
    QString key = QString::fromStdString(k->template get_ref<const std::string&>());
    if (!TeamEntry::validKey(key))
        return std::nullopt;
    // Integers only: 5.0 parses as a real and is refused, and so is anything past int64.
    const auto c = j.find("c");
    if (c == j.end() || !c->is_number_integer())
        return std::nullopt;
    int64_t clock = 0;
    if (c->is_number_unsigned()) {
        const auto u = c->template get<uint64_t>();
        // Tested before the cast: 9223372036854775808 fits uint64_t but would turn negative as
        // int64_t.
        if (u > uint64_t(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        clock = int64_t(u);
    } else {
        clock = c->template get<int64_t>();
    }
    if (clock < 0)
        return std::nullopt;
    const auto s = j.find("s");
    if (s == j.end())
        return std::nullopt;
    auto seat = stampText(*s);
    if (!seat)
        return std::nullopt;
    QString device;
    // The device may be absent or null, as toJson() leaves out an empty one; any other non-string
    // refuses the entry.
    if (const auto d = j.find("d"); d != j.end() && !d->is_null()) {
        auto text = stampText(*d);
        if (!text)
            return std::nullopt;
        device = std::move(*text);
    }
    TeamEntry entry{std::move(key), {clock, std::move(*seat), std::move(device)}, nullptr};
    // Without "v" the value stays null, so the entry reads as a deletion.
    if (auto v = j.find("v"); v != j.end()) {
        if constexpr (std::is_const_v<std::remove_reference_t<J>>)
            entry.value = *v;
        else
            entry.value = std::move(*v);
    }
    return entry;
}

} // namespace

QString roleWord(SeatRole role) {
    switch (role) {
    case SeatRole::owner:
        return QStringLiteral("owner");
    case SeatRole::admin:
        return QStringLiteral("admin");
    case SeatRole::agent:
        break;
    }
    return QStringLiteral("agent");
}

std::optional<SeatRole> parseRole(QStringView word) {
    if (word == u"owner")
        return SeatRole::owner;
    if (word == u"admin")
        return SeatRole::admin;
    if (word == u"agent")
        return SeatRole::agent;
    return std::nullopt;
}

// Clock first, then seat, then device: (5, b, x) comes after (5, a, z) because the seats differ
// before the devices are looked at.
int Stamp::compare(const Stamp& other) const {
    if (clock != other.clock)
        return clock < other.clock ? -1 : 1;
    // QString compares UTF-16 code units; UTF-8 bytes would order a surrogate pair after U+E000.
    if (const int c = seat.compare(other.seat, Qt::CaseSensitive); c != 0)
        return c < 0 ? -1 : 1;
    const int c = device.compare(other.device, Qt::CaseSensitive);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

QString Stamp::toString() const {
    return QStringLiteral("Stamp(%1, %2, %3)").arg(clock).arg(seat, device);
}

size_t qHash(const Stamp& stamp, size_t seed) noexcept {
    return qHashMulti(seed, stamp.clock, stamp.seat, stamp.device);
}

Json TeamEntry::toJson() const {
    Json j = Json::object();
    j["k"] = key;
    j["c"] = stamp.clock;
    j["s"] = stamp.seat;
    if (!stamp.device.isEmpty())
        j["d"] = stamp.device;
    j["v"] = value;
    return j;
}

std::optional<TeamEntry> TeamEntry::fromJson(const Json& j) {
    return readEntry(j);
}

std::optional<TeamEntry> TeamEntry::fromJson(Json&& j) {
    return readEntry(std::move(j));
}

bool TeamEntry::validKey(const QString& key) {
    return key.size() <= kMaxKeyLength && keyPattern().matches(key);
}

bool firstWins(QStringView key) {
    return key.startsWith(u"claim/");
}

// An unlisted prefix is refused for every role, owner included, even when validKey() accepts the
// key.
bool mayWrite(SeatRole role, QStringView key) {
    if (key.startsWith(u"case/") || key.startsWith(u"note/") || key.startsWith(u"claim/"))
        return true;
    if (key.startsWith(u"reply/") || key.startsWith(u"settings/"))
        return role == SeatRole::owner || role == SeatRole::admin;
    return false;
}

namespace TeamKeys {

bool validSegment(const QString& text) {
    return segmentPattern().matches(text);
}

QString status(const QString& conversation) {
    return QStringLiteral("case/") + segment(conversation) + QStringLiteral("/status");
}

QString priority(const QString& conversation) {
    return QStringLiteral("case/") + segment(conversation) + QStringLiteral("/priority");
}

QString assignee(const QString& conversation) {
    return QStringLiteral("case/") + segment(conversation) + QStringLiteral("/assignee");
}

QString labels(const QString& conversation) {
    return QStringLiteral("case/") + segment(conversation) + QStringLiteral("/labels");
}

QString note(const QString& conversation, const QString& id) {
    return QStringLiteral("note/") + segment(conversation) + u'/' + segment(id);
}

QString reply(const QString& id) {
    return QStringLiteral("reply/") + segment(id);
}

// An empty part adds no slash, giving claim/c1/k rather than claim/c1/k/. Three full segments make
// 6 + 80 + 81 + 81 = 248 units, within the key limit.
QString claim(const QString& conversation, const QString& kind, const QString& part) {
    QString key = QStringLiteral("claim/") + segment(conversation) + u'/' + segment(kind);
    if (!part.isEmpty())
        key += u'/' + segment(part);
    return key;
}

} // namespace TeamKeys

TeamEntry TeamState::write(const QString& key, Json value, const QString& device,
                           const QString& seat) {
    if (!TeamEntry::validKey(key))
        throw ArgumentError(QStringLiteral("key"), QStringLiteral("invalid team key"), key);
    ++clock_;
    TeamEntry entry{key, {clock_, seat, device}, std::move(value)};
    store(entry);
    return entry;
}

bool TeamState::merge(TeamEntry entry) {
    // Runs before the comparison, so even an entry that loses moves the clock: holding 3 and
    // seeing 9, the next write is stamped 10.
    clock_ = std::max(clock_, entry.stamp.clock);
    const auto it = index_.constFind(entry.key);
    if (it == index_.cend()) {
        index_.insert(entry.key, qsizetype(entries_.size()));
        entries_.push_back(std::move(entry));
        return true;
    }
    TeamEntry& held = entries_[size_t(*it)];
    const int c = entry.stamp.compare(held.stamp);
    // c is positive when the incoming stamp is later. With clock 4 held and 6 arriving, a claim
    // stays at 4 while a case entry is replaced; c == 0 keeps the held entry in both.
    if (firstWins(entry.key) ? c >= 0 : c <= 0)
        return false;
    held = std::move(entry);
    return true;
}

// An entry counts as stored if it won on its turn: case entries for one new key at clocks 3 and 5
// are both returned when given in that order, though only the second remains.
std::vector<TeamEntry> TeamState::mergeAll(std::vector<TeamEntry> entries) {
    std::vector<TeamEntry> stored;
    for (auto& e : entries) {
        // Kept entries are rare next to the whole input; copy only those.
        TeamEntry copy = e;
        if (merge(std::move(e)))
            stored.push_back(std::move(copy));
    }
    return stored;
}

void TeamState::store(TeamEntry entry) {
    const auto it = index_.constFind(entry.key);
    if (it == index_.cend()) {
        index_.insert(entry.key, qsizetype(entries_.size()));
        entries_.push_back(std::move(entry));
    } else {
        entries_[size_t(*it)] = std::move(entry);
    }
}

// The pointer leads into entries_, so a later write or merge that adds a key can invalidate it.
const TeamEntry* TeamState::entry(const QString& key) const {
    const auto it = index_.constFind(key);
    return it == index_.cend() ? nullptr : &entries_[size_t(*it)];
}

// A missing key and a tombstone both give null; entry() tells them apart. The static null gives
// the returned reference something to point to.
const Json& TeamState::value(const QString& key) const {
    static const Json none;
    const TeamEntry* e = entry(key);
    return e ? e->value : none;
}

Json TeamState::toJson() const {
    Json items = Json::array();
    items.get_ref<Json::array_t&>().reserve(entries_.size());
    for (const auto& e : entries_)
        items.push_back(e.toJson());
    Json j = Json::object();
    // Saved on its own because a losing merge can raise the clock above every held stamp.
    j["clock"] = clock_;
    j["items"] = std::move(items);
    return j;
}

TeamState TeamState::fromJson(const Json& j) {
    TeamState state;
    if (!j.is_object())
        return state;
    if (const auto items = j.find("items"); items != j.end() && items->is_array()) {
        for (const auto& item : *items) {
            if (auto e = TeamEntry::fromJson(item))
                state.merge(std::move(*e));
        }
    }
    // Read after the items and only ever raises: a saved 2 with an item stamped 7 gives 7. A
    // negative or oversized number leaves the clock alone.
    if (const auto c = j.find("clock"); c != j.end() && c->is_number_integer()) {
        if (c->is_number_unsigned()) {
            const auto u = c->get<uint64_t>();
            if (u <= uint64_t(std::numeric_limits<int64_t>::max()))
                state.clock_ = std::max(state.clock_, int64_t(u));
        } else {
            state.clock_ = std::max(state.clock_, c->get<int64_t>());
        }
    }
    return state;
}

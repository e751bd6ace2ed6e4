#pragma once

// The replicated key-value state a business team shares: every device holds a full copy, and
// entries converge by stamp (last writer wins; for claims the first claim wins).

#include "platform/json.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

enum class SeatRole { owner, admin, agent };

QString roleWord(SeatRole role);
// An unknown word is none; callers choose agent where that is the safe reading.
std::optional<SeatRole> parseRole(QStringView word);

// A Lamport clock plus the writer's seat and device. Ties on the clock break on the seat and then
// the device, compared as UTF-16 code units so every platform orders them alike.
struct Stamp {
    int64_t clock = 0;
    QString seat;
    QString device;

    int compare(const Stamp& other) const;
    QString toString() const;

    friend std::strong_ordering operator<=>(const Stamp& a, const Stamp& b) {
        const int c = a.compare(b);
        return c < 0   ? std::strong_ordering::less
               : c > 0 ? std::strong_ordering::greater
                       : std::strong_ordering::equal;
    }
    friend bool operator==(const Stamp& a, const Stamp& b) { return a.compare(b) == 0; }
};

size_t qHash(const Stamp& stamp, size_t seed = 0) noexcept;

// One key's value with the stamp of its last write. A null value is a deletion (a tombstone),
// which replicates and merges like any other value.
struct TeamEntry {
    QString key;
    Stamp stamp;
    Json value;

    bool deleted() const { return value.is_null(); }

    // {"k","c","s","d" (only when not empty),"v"}.
    Json toJson() const;
    // None unless every member has its type and limits; "v" is taken as it is.
    static std::optional<TeamEntry> fromJson(const Json& j);
    static std::optional<TeamEntry> fromJson(Json&& j);
    static bool validKey(const QString& key);
};

// Claims keep the earliest stamp, so that every device agrees on who claimed first.
bool firstWins(QStringView key);
// Agents write cases, notes and claims; saved replies and settings need an owner or an admin.
bool mayWrite(SeatRole role, QStringView key);

// The keys the business code writes. Every id must be one key segment; anything else raises
// ArgumentError("key"), so a conversation id with a "/" cannot reach another case's keys.
namespace TeamKeys {
QString status(const QString& conversation);
QString priority(const QString& conversation);
QString assignee(const QString& conversation);
QString labels(const QString& conversation);
QString note(const QString& conversation, const QString& id);
QString reply(const QString& id);
QString claim(const QString& conversation, const QString& kind, const QString& part = {});
// True when text fits one segment of a key.
bool validSegment(const QString& text);
} // namespace TeamKeys

class TeamState {
public:
    // Stores a local write with the next clock, replacing the held entry without comparing.
    // Raises ArgumentError("key") for an invalid key.
    TeamEntry write(const QString& key, Json value, const QString& device, const QString& seat);
    // Raises the clock to the entry's, then keeps the entry when it wins; equal stamps never
    // replace, so a repeated delivery changes nothing.
    bool merge(TeamEntry entry);
    // The stored entries, in input order.
    std::vector<TeamEntry> mergeAll(std::vector<TeamEntry> entries);

    // Every entry, tombstones included, in the order keys first arrived.
    const std::vector<TeamEntry>& snapshot() const { return entries_; }
    // The live entries whose key begins with prefix, in arrival order. Copies, not a ranges
    // view: clang 14 cannot build std::views over libstdc++ 12 (the fuzzing build uses clang).
    std::vector<TeamEntry> under(const QString& prefix) const {
        std::vector<TeamEntry> live;
        for (const TeamEntry& e : entries_)
            if (!e.deleted() && e.key.startsWith(prefix))
                live.push_back(e);
        return live;
    }
    const TeamEntry* entry(const QString& key) const;
    // The value of key, null when it has no entry.
    const Json& value(const QString& key) const;
    qsizetype size() const { return qsizetype(entries_.size()); }
    int64_t clock() const { return clock_; }

    // The team file: {"clock","items"}.
    Json toJson() const;
    // Unreadable items are skipped; anything but an object gives an empty state.
    static TeamState fromJson(const Json& j);

private:
    void store(TeamEntry entry);

    std::vector<TeamEntry> entries_;
    QHash<QString, qsizetype> index_;
    int64_t clock_ = 0;
};

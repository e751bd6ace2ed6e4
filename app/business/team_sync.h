#pragma once

// The "bteam" protocol: how team state travels between the business account's own devices.

#include "business/team_state.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <deque>
#include <functional>
#include <utility>

struct TeamMessage {
    enum class Op { set, hello, team };

    Op op = Op::set;
    std::vector<TeamEntry> items;

    // Compact UTF-8 {"v":1,"type":"bteam","op",…,"items" (only when not empty)}.
    QByteArray encode() const;
    // None for anything that is not a team message; never throws.
    static std::optional<TeamMessage> decode(const QByteArray& bytes);
    // "set" messages of at most 40,000 bytes of entries each; a larger entry travels alone.
    static std::vector<TeamMessage> chunks(const std::vector<TeamEntry>& entries);
    // A cheap pre-test on the first 64 bytes, so ordinary chat payloads skip the JSON parser.
    static bool looksLike(const QByteArray& bytes);

    static constexpr int kMaxItems = 2000;
    static constexpr qsizetype kChunkBytes = 40000;
};

// Sends a team message into the team group; best effort, a lost message heals with the next hello.
class TeamTransport {
public:
    virtual ~TeamTransport();
    virtual QCoro::Task<void> send(TeamMessage message) = 0;
};

// What a device knows of the business's seats, from the last seat list it loaded.
class SeatTable {
public:
    struct DeviceSeat {
        QString seat;
        SeatRole role = SeatRole::agent;
    };

    void addSeat(const QString& seat, SeatRole role);
    void addDevice(const QString& device, const QString& seat);

    // The seat and role of a listed device; none when no listed seat holds it.
    std::optional<DeviceSeat> ofDevice(const QString& device) const;
    // A seat that is not listed counts as agent.
    SeatRole roleOf(const QString& seat) const;

private:
    QHash<QString, SeatRole> roles_;
    QHash<QString, QString> deviceSeats_;
};

class TeamSync {
public:
    struct Callbacks {
        std::function<void()> changed;
        std::function<QCoro::Task<void>()> save;
    };

    // What the role filter makes of one received entry.
    enum class Verdict { accept, park, refuse };

    // The state and transport outlive the sync.
    TeamSync(TeamState& state, QString seat, QString device, TeamTransport& transport,
             Callbacks callbacks);

    // Every key is checked before any is written: one invalid key raises ArgumentError("key") and
    // leaves the state, the file and the wire untouched.
    QCoro::Task<std::vector<TeamEntry>> write(std::vector<std::pair<QString, Json>> values);
    // sender is the MLS-verified device that sent the message.
    QCoro::Task<void> receive(TeamMessage message, QString sender);
    QCoro::Task<void> hello();
    QCoro::Task<void> sendSnapshot();

    // A new seat list; saved replies and settings parked for want of one are judged again.
    QCoro::Task<void> useSeats(SeatTable seats);
    bool seatsKnown() const { return seats_.has_value(); }

    // The filter trusts only the verified sender: an entry stamped by the sender must carry the
    // sender's own seat, and replies and settings need an owner or admin, either as their writer
    // or as the device that relays them. Without a seat list those two wait in the parked list.
    Verdict allowed(const TeamEntry& entry, const QString& sender) const;

    qsizetype parkedCount() const { return qsizetype(parked_.size()); }
    static constexpr qsizetype kMaxParked = 2000;

    const TeamState& state() const { return state_; }
    const QString& seat() const { return seat_; }
    const QString& device() const { return device_; }

private:
    struct Parked {
        TeamEntry entry;
        QString sender;
    };

    void park(TeamEntry entry, const QString& sender);
    QCoro::Task<void> mergeAccepted(std::vector<TeamEntry> accepted);
    QCoro::Task<void> sendAll(std::vector<TeamMessage> messages);

    TeamState& state_;
    QString seat_;
    QString device_;
    TeamTransport& transport_;
    Callbacks callbacks_;
    std::optional<SeatTable> seats_;
    std::deque<Parked> parked_;
};

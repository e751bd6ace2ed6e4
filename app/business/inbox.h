#pragma once

// The shared inbox as the screens read it, opening hours, and the automatic replies that exactly
// one device of the business sends.

#include "business/team_state.h"
#include "platform/time.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class Clock;
class TeamSync;
class Timers;

enum class CaseStatus { open, waiting, closed };
enum class CasePriority { low, normal, high, urgent };
enum class AutoKind { welcome, away };

QString statusWord(CaseStatus status);
QString priorityWord(CasePriority priority);
std::optional<CaseStatus> parseStatus(QStringView word);
std::optional<CasePriority> parsePriority(QStringView word);

struct CaseInfo {
    CaseStatus status = CaseStatus::open;
    std::optional<QString> assignee;
    QStringList labels;
    CasePriority priority = CasePriority::normal;
    friend bool operator==(const CaseInfo&, const CaseInfo&) = default;
};

struct InternalNote {
    QString id;
    QString text;
    QString seat;
    std::optional<Time> at;
    friend bool operator==(const InternalNote&, const InternalNote&) = default;
};

struct SavedReply {
    QString id;
    QString title;
    QString text;
    friend bool operator==(const SavedReply&, const SavedReply&) = default;
};

// A fixed offset from UTC and weekly ranges; no daylight-saving rules. Days and their ranges
// keep the order they were read or given in.
struct OpeningHours {
    struct Range {
        int from = 0; // minutes after midnight, 0 <= from < to <= 1440
        int to = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    struct Day {
        int weekday = 1; // 1 Monday … 7 Sunday
        std::vector<Range> ranges;
        friend bool operator==(const Day&, const Day&) = default;
    };

    int offset = 0; // minutes, -840 … 840
    std::vector<Day> days;

    static OpeningHours fromJson(const Json& j);
    Json toJson() const;
    bool isSet() const;
    // The business's wall clock: a UTC QDateTime whose fields are the local ones.
    QDateTime local(Time time) const;
    bool isOpen(Time time) const;
    // The wall-clock moment the business last closed, while it is closed; none while open.
    std::optional<QDateTime> closedSince(Time time) const;

    friend bool operator==(const OpeningHours&, const OpeningHours&) = default;

private:
    const std::vector<Range>* rangesOf(int weekday) const;
};

struct AutoText {
    bool on = false;
    QString text;

    static AutoText fromJson(const Json& j);
    Json toJson() const;
    // On, and the text holds more than white space.
    bool active() const;
    friend bool operator==(const AutoText&, const AutoText&) = default;
};

// A reply that one device should send, and the claim that decides which device.
struct DueReply {
    AutoKind kind = AutoKind::welcome;
    QString text;
    QString claim;
    QStringList alsoClaim;
    friend bool operator==(const DueReply&, const DueReply&) = default;
};

// The number in decimal, at least two digits.
QString pad2(int n);

// A conversation gets one welcome ever, and one away reply per closing time.
std::optional<DueReply> dueAutoReply(const TeamState& state, const QString& conversation,
                                     bool answeredBefore, Time now);

// Reads the team state afresh on every call.
class InboxView {
public:
    explicit InboxView(const TeamState& state)
        : state_(state) {}

    CaseInfo caseOf(const QString& conversation) const;
    // Oldest first; notes without a time first of all.
    std::vector<InternalNote> notes(const QString& conversation) const;
    // By lower-cased title.
    std::vector<SavedReply> savedReplies() const;
    // Every label of every case, sorted, each once.
    QStringList labelsInUse() const;
    OpeningHours hours() const;
    AutoText away() const;
    AutoText welcome() const;

private:
    const TeamState& state_;
};

// Claims a due reply in the team state, waits for rival claims to arrive, and sends only when its
// own claim survived, so that exactly one device of the business answers.
class AutoReplier {
public:
    using Send = std::function<QCoro::Task<void>(QString conversation, QString text)>;

    AutoReplier(Send send, TeamSync& sync, const Clock& clock, Timers& timers,
                std::chrono::microseconds wait = std::chrono::seconds(4));
    // A call still waiting when its replier goes ends with false and touches nothing of it.
    ~AutoReplier();
    AutoReplier(const AutoReplier&) = delete;
    AutoReplier& operator=(const AutoReplier&) = delete;

    // True when this device sent the reply. A failure after the claim keeps the claim, so the
    // reply is not tried again for it.
    QCoro::Task<bool> onCustomerMessage(QString conversation, bool answeredBefore);

private:
    Send send_;
    TeamSync& sync_;
    const Clock& clock_;
    Timers& timers_;
    std::chrono::microseconds wait_;
    QSet<QString> working_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

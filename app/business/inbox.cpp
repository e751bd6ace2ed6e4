/*
 * Reads the inbox side of the team state and decides when an automatic reply is due. InboxView
 * turns entries into cases, notes, saved replies and settings, and malformed values fall back to
 * defaults or are left out. OpeningHours works on a shifted wall clock, and dueAutoReply combines
 * it with the two auto texts and the claims already in the state. AutoReplier acts on that
 * decision in a fixed order: write a claim, wait, check that the claim still holds, send, then
 * write further claims. Its waits may outlast the object, so a shared flag guards member access
 * after them.
 */
#include "business/inbox.h"

#include "business/team_sync.h"
#include "platform/clock.h"

#include <algorithm>

namespace {

// The text after the last slash, so "note/c1/n7" gives "n7". Without a slash lastIndexOf gives -1,
// and mid(0) returns the whole key.
QString lastSegment(const QString& key) {
    return key.mid(key.lastIndexOf(u'/') + 1);
}

// Takes whole numbers within ±100000, which keeps the narrowing to int exact; 540.0 is a float in
// JSON and is refused. Unsigned values are tested in their own type first, because one above the
// int64_t range would wrap when read as signed.
std::optional<int> integer(const Json& j) {
    if (!j.is_number_integer())
        return std::nullopt;
    if (j.is_number_unsigned())
        return j.get<uint64_t>() > 100000 ? std::nullopt
                                          : std::optional<int>(int(j.get<uint64_t>()));
    const auto v = j.get<int64_t>();
    if (v < -100000 || v > 100000)
        return std::nullopt;
    return int(v);
}

// Time counts microseconds and Qt takes milliseconds, so the remainder is dropped: 1500 becomes 1.
QDateTime utc(Time t) {
    return QDateTime::fromMSecsSinceEpoch(t.micros / 1000, Qt::UTC);
}

} // namespace

QString statusWord(CaseStatus status) {
    switch (status) {
    case CaseStatus::waiting:
        return QStringLiteral("waiting");
    case CaseStatus::closed:
        return QStringLiteral("closed");
    case CaseStatus::open:
        break;
    }
    return QStringLiteral("open");
}

QString priorityWord(CasePriority priority) {
    switch (priority) {
    case CasePriority::low:
        return QStringLiteral("low");
    case CasePriority::high:
        return QStringLiteral("high");
    case CasePriority::urgent:
        return QStringLiteral("urgent");
    case CasePriority::normal:
        break;
    }
    return QStringLiteral("normal");
}

// Compares against statusWord, so reading and writing share one spelling. The match is exact, case
// included. A new status must be added to this list as well, or its word will not parse.
std::optional<CaseStatus> parseStatus(QStringView word) {
    for (const auto s : {CaseStatus::open, CaseStatus::waiting, CaseStatus::closed}) {
        if (word == statusWord(s))
            return s;
    }
    return std::nullopt;
}

std::optional<CasePriority> parsePriority(QStringView word) {
    for (const auto p :
         {CasePriority::low, CasePriority::normal, CasePriority::high, CasePriority::urgent}) {
        if (word == priorityWord(p))
            return p;
    }
    return std::nullopt;
}

// Keeps what is valid and skips the rest, so one bad range does not cost the other days. A weekday
// without a valid range gets no Day at all.
OpeningHours OpeningHours::fromJson(const Json& j) {
    OpeningHours hours;
    if (!j.is_object())
        return hours;
    if (const auto days = j.find("days"); days != j.end() && days->is_object()) {
        for (const auto& [name, value] : days->items()) {
            bool ok = false;
            const int weekday = QString::fromStdString(name).toInt(&ok, 10);
            if (!ok || weekday < 1 || weekday > 7 || !value.is_array())
                continue;
            for (const auto& range : value) {
                if (!range.is_array() || range.size() != 2)
                    continue;
                const auto from = integer(range[0]);
                const auto to = integer(range[1]);
                // Minutes of one day, so [540, 1020] is 09:00 to 17:00. A range over midnight such
                // as [1320, 120] is dropped; it has to be given as [1320, 1440] and [0, 120] on
                // the next day.
                if (!from || !to || *from < 0 || *to > 1440 || *from >= *to)
                    continue;
                // Two names can mean one weekday, as "1" and "01" both parse to 1. Their ranges
                // are gathered in one Day, because rangesOf looks no further than the first match.
                auto day = std::find_if(hours.days.begin(), hours.days.end(),
                                        [weekday](const Day& d) { return d.weekday == weekday; });
                if (day == hours.days.end()) {
                    hours.days.push_back({weekday, {}});
                    // push_back may move the vector's storage, so the iterator is taken again.
                    day = hours.days.end() - 1;
                }
                day->ranges.push_back({*from, *to});
            }
        }
    }
    // Up to 14 hours either way: 330 is kept, while 900 is ignored and leaves the offset at 0.
    if (const auto offset = getInt64(j, "offset"); offset && std::abs(*offset) <= 840)
        hours.offset = int(*offset);
    return hours;
}

// Writes the shape fromJson reads. Weekdays become object keys, so the list should hold each
// weekday once, as fromJson builds it.
Json OpeningHours::toJson() const {
    Json days = Json::object();
    for (const auto& d : this->days) {
        Json ranges = Json::array();
        for (const auto& r : d.ranges)
            ranges.push_back(Json::array({r.from, r.to}));
        days[std::to_string(d.weekday)] = std::move(ranges);
    }
    Json j = Json::object();
    j["offset"] = offset;
    j["days"] = std::move(days);
    return j;
}

// Days whose range lists are all empty count as no hours set. isOpen then answers true at any
// time, and no away reply falls due.
bool OpeningHours::isSet() const {
    return std::any_of(days.begin(), days.end(), [](const Day& d) { return !d.ranges.empty(); });
}

// Null means the weekday has no entry, which isOpen treats as closed. The pointer leads into days
// and holds only until that vector changes.
const std::vector<OpeningHours::Range>* OpeningHours::rangesOf(int weekday) const {
    for (const auto& d : days) {
        if (d.weekday == weekday)
            return &d.ranges;
    }
    return nullptr;
}

// Shifts the moment itself and leaves the result marked as UTC. With an offset of 120, 22:30 UTC
// reads 00:30 on the next date, so the weekday moves along with the hour.
QDateTime OpeningHours::local(Time time) const {
    return utc(time).addSecs(qint64(offset) * 60);
}

bool OpeningHours::isOpen(Time time) const {
    if (!isSet())
        return true;
    const QDateTime l = local(time);
    const int m = l.time().hour() * 60 + l.time().minute();
    const auto* ranges = rangesOf(l.date().dayOfWeek());
    if (!ranges)
        return false;
    // The end is exclusive: with 540 to 1020, 16:59 is open and 17:00 is closed. The minute never
    // exceeds 1439, so a range up to 1440 lasts to the end of the day.
    return std::any_of(ranges->begin(), ranges->end(),
                       [m](const Range& r) { return r.from <= m && m < r.to; });
}

// Walks back from today and stops at the first day with a range already ended. Earlier days cannot
// hold a later end, since a range ends at its own day's midnight at the latest.
std::optional<QDateTime> OpeningHours::closedSince(Time time) const {
    if (isOpen(time))
        return std::nullopt;
    const QDateTime l = local(time);
    // Goes back a full week, to the same weekday. If Monday 09:00 to 17:00 is the only range and
    // it is Monday 08:00, today's end is still ahead and the answer is 17:00 last Monday, found at
    // i = 7.
    for (int i = 0; i <= 7; ++i) {
        const QDate date = l.date().addDays(-i);
        const QDateTime midnight(date, QTime(0, 0), Qt::UTC);
        const auto* ranges = rangesOf(date.dayOfWeek());
        if (!ranges)
            continue;
        std::optional<QDateTime> latest;
        for (const auto& r : *ranges) {
            const QDateTime end = midnight.addSecs(qint64(r.to) * 60);
            // Ranges may stand in any order, so the latest end that has passed is searched for
            // rather than taken from the back.
            if (end <= l && (!latest || end > *latest))
                latest = end;
        }
        if (latest)
            return latest;
    }
    return std::nullopt;
}

AutoText AutoText::fromJson(const Json& j) {
    AutoText t;
    if (!j.is_object())
        return t;
    t.on = getBool(j, "on").value_or(false);
    t.text = getString(j, "text").value_or(QString());
    return t;
}

Json AutoText::toJson() const {
    Json j = Json::object();
    j["on"] = on;
    j["text"] = text;
    return j;
}

bool AutoText::active() const {
    return on && !text.trimmed().isEmpty();
}

// The fixed width keeps the date parts in a claim key apart: month 1, day 11 gives "0111" and
// month 11, day 1 gives "1101", where unpadded both would read "111".
QString pad2(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Decides from the given state and time alone; it writes and sends nothing. While the business is
// closed and the away text is active, the away reply goes before the welcome.
std::optional<DueReply> dueAutoReply(const TeamState& state, const QString& conversation,
                                     bool answeredBefore, Time now) {
    const InboxView view(state);
    const OpeningHours hours = view.hours();
    const AutoText away = view.away();
    const AutoText welcome = view.welcome();
    const QString w = TeamKeys::claim(conversation, QStringLiteral("welcome"));
    // The welcome claim has no time in it, so once it is in the state the conversation gets no
    // further welcome.
    const bool welcomePending = !answeredBefore && !state.entry(w);
    const auto closed = hours.closedSince(now);
    if (away.active() && closed) {
        const QDate d = closed->date();
        const QTime t = closed->time();
        // The closing time is part of the key: closed since 5 March 2024, 18:00 gives
        // "202403051800". Later messages in the same closed period meet the same claim, and the
        // next closing makes a new one.
        const QString a = TeamKeys::claim(conversation, QStringLiteral("away"),
                                          QString::number(d.year()) + pad2(d.month()) +
                                              pad2(d.day()) + pad2(t.hour()) + pad2(t.minute()));
        // The away reply for this closing is already claimed. The welcome is not sent in its
        // place, even if it is still pending.
        if (state.entry(a))
            return std::nullopt;
        // A pending welcome is claimed along with the away reply, so the customer is not welcomed
        // after having had an answer. This happens even when the welcome text is off at the time.
        return DueReply{AutoKind::away, away.text, a,
                        welcomePending ? QStringList{w} : QStringList{}};
    }
    if (welcome.active() && welcomePending)
        return DueReply{AutoKind::welcome, welcome.text, w, {}};
    return std::nullopt;
}

// Reads the fields independently, so a wrong type or an unknown word in one leaves its default and
// does not disturb the others. An empty seat means unassigned.
CaseInfo InboxView::caseOf(const QString& conversation) const {
    CaseInfo info;
    if (const Json& s = state_.value(TeamKeys::status(conversation)); s.is_string()) {
        const auto status = parseStatus(QString::fromStdString(s.get<std::string>()));
        info.status = status.value_or(CaseStatus::open);
    }
    if (const Json& a = state_.value(TeamKeys::assignee(conversation)); a.is_string()) {
        QString seat = QString::fromStdString(a.get<std::string>());
        if (!seat.isEmpty())
            info.assignee = std::move(seat);
    }
    if (const Json& l = state_.value(TeamKeys::labels(conversation)); l.is_array()) {
        for (const auto& label : l) {
            if (label.is_string() && !label.get_ref<const std::string&>().empty())
                info.labels << QString::fromStdString(label.get<std::string>());
        }
    }
    if (const Json& p = state_.value(TeamKeys::priority(conversation)); p.is_string()) {
        const auto priority = parsePriority(QString::fromStdString(p.get<std::string>()));
        info.priority = priority.value_or(CasePriority::normal);
    }
    return info;
}

std::vector<InternalNote> InboxView::notes(const QString& conversation) const {
    std::vector<InternalNote> out;
    // The closing slash marks the end of the id: "note/a1/" does not begin a key such as
    // "note/a12/x".
    const QString prefix = QStringLiteral("note/") + conversation + u'/';
    for (const auto& e : state_.under(prefix)) {
        const auto text = getString(e.value, "text");
        if (!text)
            continue;
        // The controller always writes its own seat; a value naming another seat is forged, so
        // the writer shown is the one the stamp carries.
        InternalNote note{lastSegment(e.key), *text, e.stamp.seat, std::nullopt};
        if (const auto at = getString(e.value, "at"))
            note.at = parseIso(*at);
        out.push_back(std::move(note));
    }
    std::stable_sort(out.begin(), out.end(), [](const InternalNote& a, const InternalNote& b) {
        // Two notes without a time compare as equal, which keeps this a valid ordering for the
        // sort; stable_sort then leaves them in the order they were read.
        if (!a.at || !b.at)
            return !a.at && b.at;
        return a.at->micros < b.at->micros;
    });
    return out;
}

std::vector<SavedReply> InboxView::savedReplies() const {
    // Pairs each reply with its lower-cased title, so the sort does not fold case again at every
    // comparison. A reply without a title has an empty key and comes first; one without text is
    // skipped.
    std::vector<std::pair<QString, SavedReply>> keyed;
    for (const auto& e : state_.under(QStringLiteral("reply/"))) {
        const auto text = getString(e.value, "text");
        if (!text)
            continue;
        QString title = getString(e.value, "title").value_or(QString());
        QString lower = title.toLower();
        keyed.push_back(
            {std::move(lower), SavedReply{lastSegment(e.key), std::move(title), *text}});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first.compare(b.first, Qt::CaseSensitive) < 0;
    });
    std::vector<SavedReply> out;
    out.reserve(keyed.size());
    for (auto& [lower, reply] : keyed)
        out.push_back(std::move(reply));
    return out;
}

QStringList InboxView::labelsInUse() const {
    QSet<QString> seen;
    for (const auto& e : state_.under(QStringLiteral("case/"))) {
        if (!e.key.endsWith(u"/labels") || !e.value.is_array())
            continue;
        for (const auto& label : e.value) {
            if (label.is_string() && !label.get_ref<const std::string&>().empty())
                seen.insert(QString::fromStdString(label.get<std::string>()));
        }
    }
    // The set removes duplicates but has no dependable order, hence the sort.
    QStringList out(seen.begin(), seen.end());
    out.sort(Qt::CaseSensitive);
    return out;
}

// Anything but an object under this key gives unset hours, which count as open around the clock.
OpeningHours InboxView::hours() const {
    return OpeningHours::fromJson(state_.value(QStringLiteral("settings/hours")));
}

AutoText InboxView::away() const {
    return AutoText::fromJson(state_.value(QStringLiteral("settings/away")));
}

AutoText InboxView::welcome() const {
    return AutoText::fromJson(state_.value(QStringLiteral("settings/welcome")));
}

// The sync, clock and timers are held by reference and must outlive the replier.
AutoReplier::AutoReplier(Send send, TeamSync& sync, const Clock& clock, Timers& timers,
                         std::chrono::microseconds wait)
    : send_(std::move(send))
    , sync_(sync)
    , clock_(clock)
    , timers_(timers)
    , wait_(wait) {}

// Waiting calls hold their own reference to the flag, so they can still read it once the members
// are gone.
AutoReplier::~AutoReplier() {
    *alive_ = false;
}

// Both arguments are taken by value because the call goes on after its caller has returned. False
// also covers nothing being due and another device having won.
QCoro::Task<bool> AutoReplier::onCustomerMessage(QString conversation, bool answeredBefore) {
    const auto due = dueAutoReply(sync_.state(), conversation, answeredBefore, clock_.now());
    if (!due)
        co_return false;
    // A second message during the wait can lead to the same claim. The set stops it here, and the
    // key goes in before the first wait, so no other call can slip in between.
    if (working_.contains(due->claim))
        co_return false;
    working_.insert(due->claim);
    // The controller may drop its replier while a call waits below; after each wait the call
    // looks at this before it touches a member.
    const std::shared_ptr<bool> alive = alive_;
    // Leaves the working set on every way out, failures included.
    struct Release {
        // Refers to the local copy, not to the member. That copy is declared before release and so
        // destroyed after it, which keeps the flag readable in the destructor.
        const std::shared_ptr<bool>& alive;
        QSet<QString>& set;
        QString key;
        ~Release() {
            if (*alive)
                set.remove(key);
        }
    } release{alive, working_, due->claim};

    const Json mine = Json{{"device", sync_.device()}};
    auto claiming = sync_.write({{due->claim, mine}});
    const std::vector<TeamEntry> written = co_await claiming;
    if (!*alive)
        co_return false;
    // Gives claims from other devices time to arrive before this one is judged.
    auto waiting = timers_.sleep(wait_);
    co_await waiting;
    if (!*alive)
        co_return false;
    // Looks the entry up again after the wait. If devices A and B both claimed and B's entry
    // prevailed, A finds a stamp other than the one its write returned and stays silent, while B
    // finds its own and sends.
    const TeamEntry* held = sync_.state().entry(due->claim);
    if (!held || written.empty() || held->stamp != written.front().stamp)
        co_return false;
    auto sending = send_(conversation, due->text);
    co_await sending;
    // The reply is already out, so the answer is true even though the replier has gone and the
    // further claims are left unwritten.
    if (!*alive)
        co_return true;
    std::vector<std::pair<QString, Json>> more;
    for (const auto& key : due->alsoClaim) {
        // A claim that arrived in the meantime is left as it stands.
        if (!sync_.state().entry(key))
            more.push_back({key, mine});
    }
    if (!more.empty()) {
        // No member is used after this wait, so the flag needs no further look here; release
        // checks it for itself.
        auto also = sync_.write(std::move(more));
        co_await also;
    }
    co_return true;
}

/*
 * Turns raw call records into what a history list shows: a kind for a record, rows of folded
 * neighbours, a summary line and a short strip of conversations. callKindOf is the common base:
 * groupCalls compares kinds to decide whether to fold, and callSummary asks it before looking at
 * duration or end. No state is kept between calls; the day comparison depends on the local time
 * zone.
 */
#include "calls/screens/calls_history.h"

#include "calls/call_log.h"
#include "l10n/calls/calls_l10n.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <algorithm>

CallKind callKindOf(const CallRecord& r) {
    if (r.outgoing)
        return CallKind::outgoing;
    // Outgoing calls have already returned, so these ends mean an incoming call nobody took. An
    // incoming call that was declined falls through and counts as incoming.
    if (r.end == CallEnd::noAnswer || r.end == CallEnd::busy)
        return CallKind::missed;
    return CallKind::incoming;
}

namespace {

QDate localDay(Time t) {
    return toLocalDateTime(t).date();
}

} // namespace

QList<QList<CallRecord>> groupCalls(const QList<CallRecord>& records) {
    QList<QList<CallRecord>> rows;
    QDate lastDay;
    for (const CallRecord& r : records) {
        const QDate day = localDay(r.at);
        if (!rows.isEmpty()) {
            // Comparing with the row's first record is enough, since each later one was matched
            // against it, and lastDay is that record's day. Only the last row is tried, so
            // conversations A, B, A give three rows.
            const CallRecord& f = rows.last().first();
            if (f.conversationId == r.conversationId && callKindOf(f) == callKindOf(r) &&
                f.video == r.video && lastDay == day) {
                rows.last().push_back(r);
                continue;
            }
        }
        rows.push_back({r});
        lastDay = day;
    }
    return rows;
}

// Lengths are cut to whole seconds, and negative ones count as zero. 59,999 ms is 59 s and takes
// the seconds form; 3723 s gives 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, hence "1:02:03".
QString callLength(std::chrono::milliseconds duration, const CallsL10n& texts) {
    const qint64 s =
        std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    if (s < 60)
        return texts.callLengthSeconds(int(s));
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString callSummary(const CallRecord& r, const CallsL10n& t) {
    if (callKindOf(r) == CallKind::missed)
        return r.end == CallEnd::busy ? t.summaryMissedBusy() : t.summaryMissed();
    if (r.duration) {
        const QString length = callLength(*r.duration, t);
        return r.outgoing ? t.summaryOutgoing(length) : t.summaryIncoming(length);
    }
    switch (r.end) {
    case CallEnd::declined:
        return r.outgoing ? t.summaryDeclined() : t.summaryYouDeclined();
    case CallEnd::busy:
        return t.endBusy();
    case CallEnd::noAnswer:
        return t.endNoAnswer();
    case CallEnd::failed:
        return t.endFailed();
    case CallEnd::answeredElsewhere:
        return t.endAnsweredElsewhere();
    case CallEnd::hungUp:
    case CallEnd::remoteEnded:
        break;
    }
    return r.outgoing ? t.summaryCancelled() : t.summaryMissed();
}

QStringList favoritesStrip(const QStringList& favorites, const QList<CallRecord>& entries,
                           const std::function<bool(const QString&)>& shown) {
    QStringList strip;
    for (const QString& id : favorites)
        if (shown(id))
            strip << id;
    // Favourites are not cut to four: five that can be shown give a strip of five. Returning here
    // also keeps `room` below at one or more.
    if (strip.size() >= 4)
        return strip;
    // Entries are newest first: the first sighting is the most recent call.
    QHash<QString, int> counts;
    QStringList byRecency;
    for (const CallRecord& r : entries) {
        if (favorites.contains(r.conversationId) || r.group || !shown(r.conversationId))
            continue;
        if (!counts.contains(r.conversationId))
            byRecency << r.conversationId;
        ++counts[r.conversationId];
    }
    // byRecency is in order of latest call, and the stable sort keeps that order among equal
    // counts. A with 2 calls, B with 5 and C with 2 become B, A, C.
    std::stable_sort(
        byRecency.begin(), byRecency.end(),
        [&counts](const QString& a, const QString& b) { return counts[a] > counts[b]; });
    const qsizetype room = 4 - strip.size();
    strip.append(byRecency.mid(0, room));
    return strip;
}

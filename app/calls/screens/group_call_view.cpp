/*
 * Plain functions that turn group call state into what the page draws: refusal words, title,
 * clock, initials and the tile grid. Each works from its arguments alone, and only InitialsCache
 * keeps results between calls. Deciding which tiles show video (orderTiles) and shaping the grid
 * (gridGeometry) are separate steps; the grid needs just the tile count and the area.
 */
#include "calls/screens/group_call_view.h"

#include "calls/group/group_call_manager.h"
#include "calls/screens/call_screen_shared.h"
#include "l10n/calls/calls_l10n.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <algorithm>

QString groupCallErrorText(const CallsL10n& t, const QString& code) {
    if (code == QLatin1String("video_full"))
        return t.videoFull();
    if (code == QLatin1String("full"))
        return t.callFull();
    if (code == QLatin1String("group_calls_off"))
        return t.groupCallsUnavailable();
    if (code == QLatin1String("admins_only"))
        return t.adminsStartCalls();
    if (code == QLatin1String("calls_off"))
        return t.callsNotAllowedHere();
    if (code == QLatin1String("not_member"))
        return t.notInGroup();
    if (code == QLatin1String("retry_later"))
        return t.tryLater();
    return t.couldNotJoin();
}

QString groupCallName(const std::optional<QString>& title, const CallsL10n& texts) {
    const QString trimmed = title ? title->trimmed() : QString();
    return trimmed.isEmpty() ? texts.unnamedGroup() : trimmed;
}

QString groupCallClock(const GroupCallSession& call, Time now) {
    const Time from = call.connectedAt ? *call.connectedAt : now;
    // A call without connectedAt counts from now and so reads zero; the lower bound does the same
    // when now lies before connectedAt.
    const qint64 s =
        std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(now - from).count());
    if (s < 3600)
        return minutesClock(s);
    // 3725 s gives "1:02:05": hours are not padded, minutes and seconds are.
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

namespace {

QString firstGrapheme(const QString& word) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = graphemes.toNextBoundary();
    return word.left(end > 0 ? end : word.size());
}

} // namespace

QString callInitials(const QString& name) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString clean = name;
    // Every "@" goes before the split, so "@anna bell" gives "AB" and a lone "@" gives "?". With
    // three or more words the middle ones are skipped.
    clean.remove(u'@');
    const QStringList parts = clean.trimmed().split(spaces, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("?");
    QString out = firstGrapheme(parts.first());
    if (parts.size() >= 2)
        out += firstGrapheme(parts.last());
    return out.toUpper();
}

QString InitialsCache::of(const QString& name) {
    auto it = known_.constFind(name);
    if (it == known_.constEnd())
        it = known_.insert(name, callInitials(name));
    return *it;
}

QList<GroupTile> orderTiles(QList<GroupTile> tiles) {
    int cameras = 0;
    for (GroupTile& t : tiles) {
        // Overwrites the incoming flag. Only tiles granted video are counted, so a camera past the
        // limit falls back to initials.
        t.video = t.camera && cameras < GroupCallManager::kMaxCameras;
        cameras += t.video;
    }
    // In place: the list is the caller's own, and a room change reorders at most 33 tiles.
    std::stable_partition(tiles.begin(), tiles.end(), [](const GroupTile& t) { return t.video; });
    return tiles;
}

GridGeometry gridGeometry(int tiles, QSizeF area) {
    GridGeometry g;
    g.columns = tiles <= 1 ? 1 : tiles <= 4 ? 2 : tiles <= 9 ? 3 : 4;
    // Rounds up: 5 tiles in 3 columns give (5 + 2) / 3 = 2 rows.
    g.rows = tiles <= 0 ? 0 : (tiles + g.columns - 1) / g.columns;
    const double w = area.width() / g.columns;
    const double h = g.rows > 0 ? area.height() / g.rows : 0;
    // 9 tiles in 600 x 300 get w = 200 and h = 100, raised to 150; the three rows then need 450,
    // more than the area has.
    g.cell = QSizeF(w, std::clamp(h, 0.75 * w, 1.6 * w));
    return g;
}

/*
 * Turns an analytics report into ready-to-show text and hands it to QML. AnalyticsCards::of()
 * formats everything once and yields a plain value; AnalyticsCardsModel::set() swaps that value in
 * and emits changed(), after which the getters repack it as lists and maps. Chart shapes are
 * worked out on each call of dropOff() and bar(), since they depend on the size and direction QML
 * passes. The stored texts keep the language they were built in until set() gets newly built
 * cards.
 */
#include "creator/analytics_cards.h"

#include "creator/chart_geometry.h"
#include "creator/creator_format.h"
#include "l10n/creator/creator_l10n.h"
#include "l10n/l10n.h"

#include <algorithm>

namespace creator {

namespace {

// The share of views that were completed: 30 completions of 120 views give the ratio 0.25. A
// missing figure or zero views leaves the ratio unset, which also avoids a division by zero. The
// value rests on two counts, so a partial mark on either one adds the asterisk.
QString completionValue(const BuildContext& ctx, const AnalyticsReport& report,
                        const QString& scope) {
    const AnalyticsMetrics& m = report.totals;
    std::optional<double> ratio;
    if (m.views && *m.views != 0 && m.completions)
        ratio = double(*m.completions) / double(*m.views);
    QString text = percentText(ctx, ratio);
    if (report.isPartial(scope + QStringLiteral(".completions")) ||
        report.isPartial(scope + QStringLiteral(".views")))
        text += u'*';
    return text;
}

} // namespace

AnalyticsCards AnalyticsCards::of(const AnalyticsReport& report, const BuildContext& ctx,
                                  const QString& scope) {
    const CreatorL10n& t = CreatorL10nContext::creatorL10n(ctx);
    const AnalyticsMetrics& m = report.totals;
    // Joins scope and figure into the lookup key: "totals" and "watch_ms" give "totals.watch_ms".
    // These keys are not the tile names, where the same figure is called "watch".
    auto partial = [&](const char* key) { return report.isPartial(scope + u'.' + key); };
    AnalyticsCards cards;
    cards.tiles = {
        {QStringLiteral("views"), t.views(), countText(ctx, m.views, partial("views"))},
        {QStringLiteral("watch"), t.watchTime(), durationText(ctx, m.watchMs, partial("watch_ms"))},
        {QStringLiteral("avg"), t.avgWatch(),
         durationText(ctx, m.avgWatchMs, partial("avg_watch_ms"))},
        {QStringLiteral("completion"), t.completionRate(), completionValue(ctx, report, scope)},
        {QStringLiteral("followers"), t.newFollowers(),
         countText(ctx, m.newFollowers, partial("new_followers"))},
    };
    QStringList parts;
    // Values, texts and label parts are filled in one loop, so index i means the same bucket in
    // each. With the default scope, bucket 3 is looked up as "totals.dropoff.3" and its label part
    // starts with "30-40%: ".
    for (int i = 0; i < kDropOffBuckets; ++i) {
        const QString text =
            countText(ctx, m.dropoff[i],
                      report.isPartial(scope + QStringLiteral(".dropoff.") + QString::number(i)));
        cards.dropValues.append(m.dropoff[i]);
        cards.dropTexts.append(text);
        parts.append(QStringLiteral("%1-%2%: %3").arg(i * 10).arg(i * 10 + 10).arg(text));
    }
    cards.dropLabel = parts.join(QStringLiteral(", "));
    // Bars are scaled to the largest known source, not to the sum: counts of 40, 10 and unknown
    // give 1.0, 0.25 and 0.0. If no source is known or all are zero, this stays 0 and the check in
    // the loop below prevents dividing by it.
    int64_t largest = 0;
    for (const Figure& count : m.sources)
        if (count)
            largest = std::max(largest, *count);
    // Matched to kSourceKeys by index alone. The order must follow that array, and a key added
    // there needs a name here, or the loop would read past the end.
    const QString names[] = {t.sourceForYou(), t.sourceFollowing(), t.sourceProfile(),
                             t.sourceSearch(), t.sourceLink()};
    for (size_t i = 0; i < kSourceKeys.size(); ++i) {
        const QString key = QString::fromLatin1(kSourceKeys[i]);
        const Figure count = m.sources[i];
        const double fraction = count && largest > 0 ? double(*count) / double(largest) : 0.0;
        cards.sources.append(
            {key, names[i],
             countText(ctx, count, report.isPartial(scope + QStringLiteral(".sources.") + key)),
             fraction});
    }
    cards.under5Note = !report.under5.isEmpty();
    cards.partialNote = !report.partial.isEmpty();
    // The general note is for reports to which neither of the two special notes applies.
    cards.aggregatesOnly = !cards.under5Note && !cards.partialNote;
    return cards;
}

AnalyticsCardsModel::AnalyticsCardsModel(BuildContext ctx, QObject* parent)
    : QObject(parent)
    , ctx_(ctx) {}

AnalyticsCardsModel::~AnalyticsCardsModel() = default;

// Replaces all cards before the one signal, so QML does not see the tiles of one report beside the
// sources of another.
void AnalyticsCardsModel::set(AnalyticsCards cards) {
    cards_ = std::move(cards);
    emit changed();
}

// The key, such as "metric-views", is built from the untranslated name, so it stays the same when
// the label's language differs.
QVariantList AnalyticsCardsModel::tiles() const {
    QVariantList list;
    for (const AnalyticsCards::Tile& tile : cards_.tiles)
        list.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("metric-") + tile.name},
                                {QStringLiteral("label"), tile.label},
                                {QStringLiteral("value"), tile.value}});
    return list;
}

QStringList AnalyticsCardsModel::dropTexts() const {
    return QStringList(cards_.dropTexts.begin(), cards_.dropTexts.end());
}

QVariantList AnalyticsCardsModel::sources() const {
    QVariantList list;
    for (const AnalyticsCards::Source& s : cards_.sources)
        list.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("source-") + s.key},
                                {QStringLiteral("name"), s.name},
                                {QStringLiteral("count"), s.count},
                                {QStringLiteral("fraction"), s.fraction}});
    return list;
}

QVariantMap AnalyticsCardsModel::texts() const {
    const CreatorL10n& t = CreatorL10nContext::creatorL10n(ctx_);
    return {
        {QStringLiteral("dropOffTitle"), t.dropOffTitle()},
        {QStringLiteral("dropOffHint"), t.dropOffHint()},
        {QStringLiteral("sourcesTitle"), t.sourcesTitle()},
        {QStringLiteral("under5Note"), t.under5Note()},
        {QStringLiteral("partialNote"), t.partialNote()},
        {QStringLiteral("aggregatesOnly"), t.aggregatesOnly()},
        {QStringLiteral("axisStart"), L10nContext::ltrText(ctx_, QStringLiteral("0%"))},
        {QStringLiteral("axisMiddle"), L10nContext::ltrText(ctx_, QStringLiteral("50%"))},
        {QStringLiteral("axisEnd"), L10nContext::ltrText(ctx_, QStringLiteral("100%"))},
    };
}

// Passes the raw values, in which an unknown figure differs from 0, along with their texts.
// Nothing is kept, so QML has to call again after a resize or a changed().
QVariantMap AnalyticsCardsModel::dropOff(double width, double height, bool rtl) const {
    const DropOffGeometry g =
        dropOffGeometry(cards_.dropValues, cards_.dropTexts, QSizeF(width, height), rtl);
    QVariantList labels;
    for (const ChartLabel& l : g.labels)
        labels.append(QVariantMap{{QStringLiteral("x"), l.x},
                                  {QStringLiteral("y"), l.y},
                                  {QStringLiteral("width"), l.width},
                                  {QStringLiteral("height"), l.height},
                                  {QStringLiteral("text"), l.text}});
    return {{QStringLiteral("bars"), g.barsPath},
            {QStringLiteral("stubs"), g.stubsPath},
            {QStringLiteral("labels"), labels}};
}

// Reads nothing from cards_: the caller supplies the fraction, which sources() gives as 1.0 for
// the largest source.
QVariantMap AnalyticsCardsModel::bar(double fraction, double width, double height, bool rtl) const {
    const BarGeometry g = barGeometry(fraction, QSizeF(width, height), rtl);
    return {{QStringLiteral("track"), g.trackPath}, {QStringLiteral("fill"), g.fillPath}};
}

} // namespace creator

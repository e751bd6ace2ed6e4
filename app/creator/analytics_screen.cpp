/*
 * Runs two analytics screens, one for a chosen period and one for a single reel, plus the CSV
 * export. Each load() passes its answer through AnalyticsCards::of() into the cards, builds the
 * list rows and calls settle() last. AnalyticsScreen also keeps the report, because openReel()
 * looks up the tapped reel in it. The export is a separate path: exportCsv() blocks a second run,
 * runExport() downloads the bytes, and saveCsvFile stores them. The default saver needs
 * installCsvSaveDialog() to have been called, or it saves nothing.
 */
#include "creator/analytics_screen.h"

#include "creator/analytics_cards.h"
#include "creator/creator_format.h"
#include "creator/creator_rows.h"
#include "creator/scheduling.h"
#include "l10n/creator/creator_l10n.h"
#include "l10n/l10n.h"
#include "media/save_dialog_request.h"
#include "platform/detach.h"
#include "shell/app_navigator.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QPointer>
#include <filesystem>
#include <stdexcept>

namespace creator {

namespace {

// One dialog for the whole process, returned by reference so that installCsvSaveDialog() can set
// it. The QPointer does not own the request and turns null when that object is destroyed.
QPointer<SaveDialogRequest>& csvDialog() {
    static QPointer<SaveDialogRequest> request;
    return request;
}

// <path>.tmp written and flushed, then renamed over the path, so a cut never leaves half a file.
void writeWhole(const QString& path, const QByteArray& bytes) {
    const QString temporary = path + QStringLiteral(".tmp");
    QFile file(temporary);
    // A short write, for example on a full disk, counts as a failure just like a failed open; the
    // partial temporary file is removed before the error goes up.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        throw std::runtime_error("the export could not be written");
    }
    // Closed before the rename, since Windows normally refuses to move a file that is still open.
    file.close();
    std::error_code failed;
    // Unlike QFile::rename, this replaces an existing file. The error_code form does not throw,
    // which leaves room to delete the temporary file before reporting the failure.
    std::filesystem::rename(temporary.toStdU16String(), path.toStdU16String(), failed);
    if (failed) {
        QFile::remove(temporary);
        throw std::runtime_error("the export could not be moved into place");
    }
}

// False means that nothing was saved and nothing went wrong: no dialog is installed, or no path
// was chosen. A write error leaves as an exception instead, so the caller can tell it from a
// cancel.
QCoro::Task<bool> saveThroughDialog(QString name, QByteArray bytes) {
    QPointer<SaveDialogRequest> request = csvDialog();
    if (!request)
        co_return false;
    auto asking = request->chooser()(std::move(name));
    const std::optional<QString> path = co_await std::move(asking);
    if (!path)
        co_return false;
    writeWhole(*path, bytes);
    co_return true;
}

QString reelTitle(const CreatorL10n& t, const ReelAnalyticsRow& reel) {
    if (!reel.caption.isEmpty())
        return reel.caption;
    return reel.isPhotos() ? t.photoPost() : t.untitled();
}

} // namespace

// runExport() calls the saver through this variable, so another one can be assigned. It has to
// keep the same contract: true when saved, false when cancelled, an exception on failure.
CsvSaver saveCsvFile = saveThroughDialog;

void installCsvSaveDialog(SaveDialogRequest* request) {
    csvDialog() = request;
}

// Cards and rows get the screen as parent and are deleted with it. The field names given to
// CreatorRows are the keys load() puts into each row map, so both places must change together.
AnalyticsScreen::AnalyticsScreen(CreatorEnv env, QObject* parent)
    : CreatorPage(env, parent)
    , cards_(new AnalyticsCardsModel(env.ctx, this))
    , reels_(new CreatorRows({QStringLiteral("key"), QStringLiteral("id"), QStringLiteral("title"),
                              QStringLiteral("subtitle"), QStringLiteral("icon")},
                             this)) {}

AnalyticsScreen::~AnalyticsScreen() = default;

QString AnalyticsScreen::title() const {
    return texts().analytics();
}

QVariantList AnalyticsScreen::ranges() const {
    QVariantList list;
    // choose() accepts these same four numbers; a range added only here would be offered but
    // ignored when chosen.
    for (int n : {7, 28, 90, 365})
        list.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("range-%1").arg(n)},
                                {QStringLiteral("days"), n},
                                {QStringLiteral("label"), texts().rangeDays(n)},
                                {QStringLiteral("chosen"), n == days_}});
    return list;
}

QString AnalyticsScreen::exportTooltip() const {
    return texts().exportCsv();
}

QString AnalyticsScreen::reelsTitle() const {
    return texts().reelsTitle();
}

QString AnalyticsScreen::emptyText() const {
    return texts().noData();
}

QObject* AnalyticsScreen::cardsObject() {
    return cards_;
}

QObject* AnalyticsScreen::reelsObject() {
    return reels_;
}

// Worked out from the clock on each call and not stored, so it follows both days_ and the current
// day.
DayRange AnalyticsScreen::period() const {
    return CreatorApi::lastDays(days_, *env_.clock);
}

void AnalyticsScreen::choose(int days) {
    if (days != 7 && days != 28 && days != 90 && days != 365)
        return;
    days_ = days;
    reload();
}

QCoro::Task<void> AnalyticsScreen::load(int generation) {
    const DayRange range = period();
    CreatorApi api(*env_.discover);
    auto asking = answered(generation, api.analytics(range.from, range.to));
    std::optional<AnalyticsReport> report = co_await std::move(asking);
    // Without a report the load stops here, and the previous cards, rows and report_ stay as they
    // were.
    if (!report)
        co_return;
    report_ = std::move(*report);
    const CreatorL10n& t = texts();
    cards_->set(AnalyticsCards::of(report_, env_.ctx));
    QList<QVariantMap> rows;
    for (const ReelAnalyticsRow& reel : report_.reels) {
        // Gives the date and the views joined by a dot, or the views alone when the reel has no
        // publish date. The partial mark is looked up per reel: id "r1" gives the key
        // "reels.r1.views".
        QStringList sub;
        if (reel.publishedAt)
            sub.append(dateText(env_.ctx, *reel.publishedAt));
        const QString key = QStringLiteral("reels.") + reel.id + QStringLiteral(".views");
        sub.append(t.viewsCount(countText(env_.ctx, reel.metrics.views, report_.isPartial(key))));
        rows.append({{QStringLiteral("key"), QStringLiteral("analytics-reel-") + reel.id},
                     {QStringLiteral("id"), reel.id},
                     {QStringLiteral("title"), reelTitle(t, reel)},
                     {QStringLiteral("subtitle"), sub.join(QStringLiteral(" · "))},
                     {QStringLiteral("icon"),
                      reel.isPhotos() ? QStringLiteral("photos") : QStringLiteral("film")}});
    }
    reels_->setRows(std::move(rows));
    settle(true);
}

void AnalyticsScreen::exportCsv() {
    if (exporting_)
        return;
    // Set before the task starts, so another tap is ignored until runExport() clears it after
    // success, failure or cancel.
    exporting_ = true;
    emit changed();
    detach(this, runExport(), QStringLiteral("analytics export"));
}

QCoro::Task<void> AnalyticsScreen::runExport() {
    QPointer<AnalyticsScreen> self(this);
    // Computed once, so the download and the file name cover the same days even if midnight passes
    // while the request runs.
    const DayRange range = period();
    QPointer<SnackMessenger> snacks = env_.snacks;
    const BuildContext ctx = env_.ctx;
    CreatorApi api(*env_.discover);
    std::exception_ptr failure;
    bool saved = false;
    try {
        auto downloading = api.analyticsCsv(range.from, range.to);
        const CsvText csv = co_await std::move(downloading);
        // The server's bytes go to the file untouched, whatever they hold.
        auto saving = saveCsvFile(analyticsCsvName(range.from, range.to), csv.raw);
        saved = co_await std::move(saving);
    } catch (...) {
        // Kept instead of handled here, so download, dialog and write errors share the ending
        // below, which has to clear exporting_.
        failure = std::current_exception();
    }
    // The screen may have been closed during the download or the dialog. Its members must not be
    // touched then, and no message is queued.
    if (!self)
        co_return;
    // A cancelled dialog leaves failure empty and saved false, so it ends without a message.
    if (snacks) {
        if (failure)
            snacks->queue(creatorError(ctx, failure));
        else if (saved)
            snacks->queue(CreatorL10nContext::creatorL10n(ctx).exportDone());
    }
    exporting_ = false;
    emit changed();
}

// An id that is not in the current report does nothing. The new page gets its own copy of the row
// and the period, so a later load that replaces report_ does not affect it.
void AnalyticsScreen::openReel(const QString& id) {
    for (const ReelAnalyticsRow& reel : report_.reels) {
        if (reel.id != id)
            continue;
        auto* page = new ReelAnalyticsScreen(env_, reel, period());
        env_.navigator->push(QStringLiteral("reelAnalytics"), page, true);
        page->reload();
        return;
    }
}

ReelAnalyticsScreen::ReelAnalyticsScreen(CreatorEnv env, ReelAnalyticsRow reel, DayRange period,
                                         QObject* parent)
    : CreatorPage(env, parent)
    , reel_(std::move(reel))
    , period_(std::move(period))
    , cards_(new AnalyticsCardsModel(env.ctx, this))
    , days_(new CreatorRows({QStringLiteral("key"), QStringLiteral("day"), QStringLiteral("views")},
                            this)) {}

ReelAnalyticsScreen::~ReelAnalyticsScreen() = default;

QString ReelAnalyticsScreen::title() const {
    return reel_.caption.isEmpty() ? texts().analytics() : reel_.caption;
}

QString ReelAnalyticsScreen::byDayText() const {
    return texts().byDay();
}

// Needs at least one row as well as a finished load, so a report without days does not show the
// section.
bool ReelAnalyticsScreen::showDays() const {
    return loaded() && days_->count() > 0;
}

QObject* ReelAnalyticsScreen::cardsObject() {
    return cards_;
}

QObject* ReelAnalyticsScreen::daysObject() {
    return days_;
}

QCoro::Task<void> ReelAnalyticsScreen::load(int generation) {
    CreatorApi api(*env_.discover);
    auto asking = answered(generation, api.reelAnalytics(reel_.id, period_.from, period_.to));
    std::optional<AnalyticsReport> report = co_await std::move(asking);
    if (!report)
        co_return;
    // Uses the default scope: the figures of a single reel's report are also looked up under
    // "totals", not under "reels." and its id.
    cards_->set(AnalyticsCards::of(*report, env_.ctx));
    QList<QVariantMap> rows;
    const CreatorL10n& t = texts();
    // Walks the days backwards, so a report that lists days A, B, C gives the rows C, B, A. The
    // partial mark is looked up by the day's own text, not by its position.
    for (auto day = report->days.crbegin(); day != report->days.crend(); ++day) {
        const QString key = QStringLiteral("days.") + day->day + QStringLiteral(".views");
        rows.append({{QStringLiteral("key"), QStringLiteral("analytics-day-") + day->day},
                     {QStringLiteral("day"), L10nContext::ltrText(env_.ctx, day->day)},
                     {QStringLiteral("views"), t.viewsCount(countText(env_.ctx, day->metrics.views,
                                                                      report->isPartial(key)))}});
    }
    days_->setRows(std::move(rows));
    settle(true);
}

} // namespace creator

/*
 * Loads the scheduled reels, turns them into display rows and carries out the user's wish to move
 * or cancel one. load keeps the records in reels_ and a row for each in rows_; move and cancel
 * receive an id from the interface and find the record behind it. Both then run a detached
 * coroutine that first asks the user and afterwards sends the request through sendThenReload. The
 * screen may be gone by the time the user answers, so each coroutine tests a QPointer before
 * touching members again.
 */
#include "creator/scheduled_screen.h"

#include "creator/creator_api.h"
#include "creator/creator_format.h"
#include "creator/creator_rows.h"
#include "creator/schedule_tile.h"
#include "creator/scheduling.h"
#include "l10n/creator/creator_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace creator {

// These names are the keys load fills in for a row, so a new field has to be added in both places.
// The screen is the rows' parent and deletes them.
ScheduledScreen::ScheduledScreen(CreatorEnv env, QObject* parent)
    : CreatorPage(env, parent)
    , rows_(new CreatorRows({QStringLiteral("key"), QStringLiteral("id"), QStringLiteral("menuKey"),
                             QStringLiteral("title"), QStringLiteral("subtitle"),
                             QStringLiteral("stopped"), QStringLiteral("canMove"),
                             QStringLiteral("cover"), QStringLiteral("icon")},
                            this)) {}

ScheduledScreen::~ScheduledScreen() = default;

QString ScheduledScreen::title() const {
    return texts().scheduledTitle();
}

QString ScheduledScreen::emptyText() const {
    return texts().scheduledEmpty();
}

bool ScheduledScreen::showEmpty() const {
    // reels_ is also empty before the first answer, so the list alone can't tell that there is
    // nothing scheduled.
    return loaded() && reels_.isEmpty();
}

QString ScheduledScreen::moveText() const {
    return texts().reschedule();
}

QString ScheduledScreen::cancelText() const {
    return texts().cancelScheduled();
}

QObject* ScheduledScreen::rowsObject() {
    return rows_;
}

QCoro::Task<void> ScheduledScreen::load(int generation) {
    CreatorApi api(*env_.discover);
    auto asking = answered(generation, api.scheduled());
    std::optional<QList<ScheduledReel>> reels = co_await std::move(asking);
    // Without an answer the previous reels and rows stay in place.
    if (!reels)
        co_return;
    reels_ = std::move(*reels);
    const CreatorL10n& t = texts();
    QList<QVariantMap> rows;
    for (const ScheduledReel& reel : reels_) {
        QStringList lines{t.scheduledFor(whenText(env_.ctx, reel.publishAt))};
        if (!reel.timeZone.isEmpty())
            lines.append(t.timeZone(reel.timeZone));
        // The order matters: a stopped reel says so whatever its status text is. A status other
        // than "scheduled", even an unknown one, reads as in review.
        if (reel.stopped())
            lines.append(t.scheduledStopped());
        else if (reel.status == QLatin1String("scheduled"))
            lines.append(t.scheduledReady());
        else
            lines.append(t.scheduledInReview());
        // A reel without a caption still needs a title, which depends on whether it holds photos.
        QString title = reel.caption;
        if (title.isEmpty())
            title = reel.isPhotos() ? t.photoPost() : t.untitled();
        // The prefixes keep the row's key apart from its menu's: id "7" gives "scheduled-7" and
        // "scheduled-menu-7". canMove mirrors the test in move, so the two must change together.
        rows.append({{QStringLiteral("key"), QStringLiteral("scheduled-") + reel.id},
                     {QStringLiteral("id"), reel.id},
                     {QStringLiteral("menuKey"), QStringLiteral("scheduled-menu-") + reel.id},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("subtitle"), lines.join(u'\n')},
                     {QStringLiteral("stopped"), reel.stopped()},
                     {QStringLiteral("canMove"), !reel.stopped()},
                     {QStringLiteral("cover"), reel.coverUrl.value_or(QString())},
                     {QStringLiteral("icon"),
                      reel.isPhotos() ? QStringLiteral("photos") : QStringLiteral("film")}});
    }
    rows_->setRows(std::move(rows));
    settle(true);
}

// The pointer leads into reels_ and dangles once load replaces the list; use it before any wait.
const ScheduledReel* ScheduledScreen::find(const QString& id) const {
    for (const ScheduledReel& reel : reels_)
        if (reel.id == id)
            return &reel;
    return nullptr;
}

void ScheduledScreen::move(const QString& id) {
    const ScheduledReel* reel = find(id);
    // The coroutine gets its own copy of the reel, because a load during the dialog may replace
    // reels_. The stopped test is repeated here since the id may come from a row drawn earlier.
    if (reel && !reel->stopped())
        detach(this, moveReel(*reel), QStringLiteral("scheduled move"));
}

void ScheduledScreen::cancel(const QString& id) {
    if (const ScheduledReel* reel = find(id))
        detach(this, cancelReel(*reel), QStringLiteral("scheduled cancel"));
}

QCoro::Task<void> ScheduledScreen::moveReel(ScheduledReel reel) {
    QPointer<ScheduledScreen> self(this);
    auto choosing = chooseScheduleTime(env_, reel.publishAt, self.data());
    const std::optional<Time> picked = co_await std::move(choosing);
    // None covers a cancelled dialog as well as a time outside the publishing window, for which
    // chooseScheduleTime has already shown its message.
    if (!picked || !self)
        co_return;
    // api stays in this coroutine's frame until the request and the reload are over. The zone is
    // worked out at sending, not taken from the reel, so a move can change it.
    CreatorApi api(*env_.discover);
    auto sending =
        sendThenReload(api.reschedule(reel.id, *picked, scheduleTimeZone()), texts().rescheduled());
    co_await std::move(sending);
}

QCoro::Task<void> ScheduledScreen::cancelReel(ScheduledReel reel) {
    QPointer<ScheduledScreen> self(this);
    const CreatorL10n& t = texts();
    auto asking =
        confirmCreator(question(), t.cancelScheduledTitle(), t.cancelScheduledBody(),
                       t.cancelScheduledYes(), QStringLiteral("confirm-cancel-scheduled"));
    const bool yes = co_await std::move(asking);
    // The answer comes first and the screen second; env_ and texts() below need the screen to be
    // alive.
    if (!yes || !self)
        co_return;
    CreatorApi api(*env_.discover);
    auto sending = sendThenReload(api.cancelScheduled(reel.id), texts().cancelled());
    co_await std::move(sending);
}

} // namespace creator

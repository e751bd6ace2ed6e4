// Shows the creator screens over canned server answers in a real 1280 x 720 window, for
// screenshots: creator_gallery <state> [light|dark] [language]. Runs until the window is closed.

#include "creator/analytics_screen.h"
#include "creator/comment_queue_screen.h"
#include "creator/creator_api.h"
#include "creator/creator_pages.h"
#include "creator/creator_qml.h"
#include "creator/creator_tools_screen.h"
#include "creator/schedule_tile.h"
#include "creator/scheduled_screen.h"
#include "creator/scheduling.h"
#include "discover/discover_api.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "kit/recording_proxy.h"
#include "l10n/l10n_qml.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/locale_scope.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "shell/app_mount.h"
#include "shell/app_navigator.h"
#include "shell/pick_requests.h"
#include "shell/shell_types.h"
#include "shell/snack_messenger.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace creator_gallery {

using kit::ProxyAnswer;
using kit::RecordingProxy;

// Shows one creator screen per run in a window, fed by a local proxy with fixed answers. The entry
// at the bottom checks the state argument against the list here, has seed() fill the proxy, picks
// the screen and QML file for that state and hands them to the gallery window. Dates in the
// answers are counted from the clock, so they move with the day of the run. A state name is read
// twice, by seed() to alter answers and by the entry to choose a screen by full name, prefix or
// suffix, so a new name must suit both.
const QStringList& galleryStates() {
    static const QStringList states = {"hub",
                                       "hub-loading",
                                       "hub-failed",
                                       "analytics",
                                       "analytics-empty",
                                       "analytics-loading",
                                       "reel-analytics",
                                       "scheduled",
                                       "tile",
                                       "date-picker",
                                       "time-picker",
                                       "moderators-full",
                                       "moderators-open",
                                       "moderating",
                                       "queue-held",
                                       "queue-visible",
                                       "queue-empty",
                                       "confirm"};
    return states;
}

// Shifts now by whole days, negative for the past, then swaps in a fixed time of day. The first 11
// characters of the ISO text are the date and its T, so with 2 January as today, days 3 and hour 9
// give 5 January at 09:30:00Z. The hour is padded but not limited, so callers keep it within 0 to
// 23.
QByteArray isoIn(const Clock& clock, int days, int hour) {
    const Time day = clock.now() + std::chrono::hours(24 * days);
    return isoUtc(day).left(11).toUtf8() + QByteArray::number(hour).rightJustified(2, '0') +
           ":30:00Z";
}

// The answers of a demo profile with some withheld and some partial figures.
void seed(RecordingProxy& proxy, const Clock& clock, const QString& state) {
    // Targets match by prefix, so a query string after it still gets the answer. The /discover in
    // front is the base path the entry gives to DiscoverApi; the two must agree.
    auto on = [&](const char* prefix, int status, const QByteArray& body) {
        proxy.answer(RecordingProxy::targetStartsWith(QByteArray("/discover") + prefix),
                     ProxyAnswer{status, body, {}});
    };
    on("/v1/creator/settings", 200, R"({"hold_comments":true,"max_moderators":5})");
    // The same prefix is answered a second time, so this state relies on the later answer taking
    // over from the good one above.
    if (state == "hub-failed")
        on("/v1/creator/settings", 500, R"({"error":"boom"})");
    // Fourteen days, oldest first and ending today, shared by the profile and the single reel
    // answers.
    const QByteArray days = [&] {
        QByteArray list;
        for (int i = 13; i >= 0; --i) {
            const QByteArray day = isoIn(clock, -i, 12).left(10);
            // A repeatable scatter from 0 to 22: for 13 days ago, 13 * 37 = 481 leaves 21. Figures
            // below five leave the metrics object empty, which happens ten days ago (2), five days
            // ago (1) and today (0).
            const int views = (i * 37) % 23;
            list += (list.isEmpty() ? "" : ",") + QByteArray(R"({"day":")") + day +
                    R"(","metrics":{)" +
                    (views < 5 ? QByteArray() : R"("views":)" + QByteArray::number(views)) + "}}";
        }
        return "[" + list + "]";
    }();
    // The full answer gathers the awkward cases: r2 has no caption, r3 has markup as its caption
    // and no figures, and dropoff is null at indexes 3 and 6, of which under_5 names only 3. The
    // empty state carries no figures, just the note on the view total.
    on("/v1/creator/analytics", 200,
       state == "analytics-empty"
           ? QByteArray(R"({"totals":{},"reels":[],"days":[],"under_5":["totals.views"]})")
           : R"({"totals":{"views":1284,"watch_ms":9120000,"avg_watch_ms":7100,"completions":402,
                 "new_followers":37,"dropoff":[120,96,71,null,44,38,null,22,9,6],
                 "sources":{"foryou":840,"following":310,"profile":96,"search":38}},
                 "reels":[{"id":"r1","caption":"Morning light over the harbour","published_at":")" +
                 isoIn(clock, -5, 8) + R"(","metrics":{"views":902}},
                 {"id":"r2","kind":"photos","published_at":")" +
                 isoIn(clock, -9, 18) +
                 R"(","metrics":{"views":382}},
                 {"id":"r3","caption":"<b>x</b>","metrics":{}}],
                 "days":)" +
                 days + R"(,"under_5":["reels.r3.views","totals.dropoff.3"],
                 "partial":["totals.views"]})");
    on("/v1/creator/reels/r1/analytics", 200,
       R"({"totals":{"views":902,"watch_ms":6400000,"avg_watch_ms":7095,"completions":301,
           "dropoff":[80,61,50,33,20,null,12,null,null,6],"sources":{"foryou":700,"following":202}},
           "days":)" +
           days + R"(,"under_5":["days.x.views"]})");
    // The confirm state cancels s1 by its id, so the two must stay in step. The photo post s2 has
    // neither a caption nor a time zone.
    on("/v1/creator/scheduled", 200,
       R"({"reels":[{"id":"s1","caption":"Harbour timelapse","status":"scheduled","publish_at":")" +
           isoIn(clock, 3, 9) + R"(","time_zone":"Europe/Stockholm"},
           {"id":"s2","kind":"photos","status":"screening","publish_at":")" +
           isoIn(clock, 5, 17) +
           R"("},{"id":"s3","caption":"Night market","status":"rejected","publish_at":")" +
           isoIn(clock, 6, 20) + R"(","time_zone":"UTC"}]})");
    QByteArray moderators = R"({"account_id":"a1","handle":"bob_marsh","display_name":"Bob Marsh",
        "status":"active"},{"account_id":"a2","handle":"carol","status":"invited"})";
    // The two rows above leave room under the limit of five; these three fill it. The text starts
    // with a comma because it continues that list.
    if (state == "moderators-full")
        moderators +=
            R"(,{"account_id":"a3","handle":"dana","display_name":"Dana","status":"active"},
            {"account_id":"a4","handle":"eve","status":"active"},
            {"account_id":"a5","display_name":"Frank","status":"active"})";
    on("/v1/creator/moderators", 200, "{\"moderators\":[" + moderators + "],\"max\":5}");
    on("/v1/me/moderating", 200, R"({"profiles":[
        {"profile_id":"p1","handle":"alice","display_name":"Alice Nord","status":"invited"},
        {"profile_id":"p2","handle":"studio_kai","display_name":"","status":"active"}]})");
    // c2 holds markup as text, and c3 has neither author nor time. As the target matches by
    // prefix, a request for the page at offset 20 gets these same rows again.
    const QByteArray comments = R"({"comments":[
        {"id":"c1","text":"Where was this filmed? The colours are unreal.","author":{"handle":"bob_marsh"},
         "created_at":")" + isoIn(clock, 0, 7) +
                                R"("},
        {"id":"c2","text":"<b>x</b>","author":{"handle":"carol"},"created_at":")" +
                                isoIn(clock, -1, 21) + R"("},
        {"id":"c3","text":"First!"}],"next_offset":20,"role":"owner"})";
    on("/v1/creator/alice/comments/queue?state=held", 200,
       state == "queue-empty" ? QByteArray(R"({"comments":[],"role":"owner"})") : comments);
    on("/v1/creator/alice/comments/queue?state=visible", 200,
       R"({"comments":[{"id":"v1","text":"Lovely.","author":{"handle":"dana"}}],"role":"owner"})");
    using namespace std::chrono_literals;
    // Holds back each answer for a minute, which keeps the spinner up long enough to capture;
    // after that the page fills in as usual.
    if (state.endsWith("-loading"))
        proxy.delay(RecordingProxy::any(), 60s);
}

// Locals die in reverse order: the QML engine first, then the page, then the snacks, navigator,
// proxy and clock the page works with. Declare a new object above whatever keeps its address.
const kit::Gallery entry("creator_gallery", [](QGuiApplication& app, const QStringList& arguments) {
    const std::optional<kit::GalleryArgs> chosen =
        kit::readGalleryArgs(arguments, "creator_gallery", galleryStates());
    if (!chosen)
        return 2;
    const QString state = chosen->state;
    registerShellTypes();
    LocaleScope scope(appDelegates());
    kit::prepareGallery(*chosen, scope);
    const BuildContext ctx = contextOf(scope);

    SystemClock clock;
    SystemTimers timers;
    RecordingProxy proxy;
    // The answers go in before a screen exists, since the first load starts while the screen is
    // being set up below.
    seed(proxy, clock, state);
    DiscoverApi discover(
        proxy.url() + "/discover",
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("gallery"); },
        nullptr, DiscoverTimeouts{});
    AppNavigator navigator;
    SnackMessenger snacks(timers);
    const creator::CreatorEnv env{&discover, &navigator, &snacks, &clock, ctx};
    // A process-wide hook, set before the pages are built so that the zone does not follow the
    // machine.
    creator::scheduleTimeZone = [] { return QStringLiteral("Europe/Stockholm"); };

    std::unique_ptr<QObject> model;
    QString file;
    DatePickRequest dates;
    TimePickRequest times;
    // Work that needs the window, such as raising a dialog. It is only stored here and passed
    // along at the end, because neither engine nor window exists yet.
    std::function<void()> open;
    if (state.startsWith(QLatin1String("hub"))) {
        auto* hub = new creator::CreatorToolsScreen(discover, QStringLiteral("alice"), navigator,
                                                    snacks, ctx);
        hub->reload();
        model.reset(hub);
        file = QStringLiteral("CreatorToolsScreen.qml");
    } else if (state.startsWith(QLatin1String("analytics"))) {
        model.reset(creator::makeCreatorPage(env, QStringLiteral("alice"), "analytics"));
        file = QStringLiteral("AnalyticsScreen.qml");
    } else if (state == QLatin1String("reel-analytics")) {
        // The id must be r1, the one reel whose analytics seed() answers.
        creator::ReelAnalyticsRow row;
        row.id = QStringLiteral("r1");
        row.caption = QStringLiteral("Morning light over the harbour");
        auto* page =
            new creator::ReelAnalyticsScreen(env, row, creator::CreatorApi::lastDays(28, clock));
        page->reload();
        model.reset(page);
        file = QStringLiteral("ReelAnalyticsScreen.qml");
    } else if (state == QLatin1String("scheduled") || state == QLatin1String("confirm")) {
        auto* page = new creator::ScheduledScreen(env);
        page->reload();
        model.reset(page);
        file = QStringLiteral("ScheduledScreen.qml");
        if (state == QLatin1String("confirm"))
            open = [page] { page->cancel(QStringLiteral("s1")); };
    } else if (state == QLatin1String("tile") || state.endsWith(QLatin1String("-picker"))) {
        // Fifty hours ahead is two days and two hours from now. The pickers share this branch, so
        // the tile is the page behind them.
        const Time at = clock.now().toLocal() + std::chrono::hours(50);
        model = std::make_unique<creator::ScheduleTile>(
            env, at, [](std::optional<Time>) {}, true);
        file = QStringLiteral("ScheduleTile.qml");
        if (state == QLatin1String("date-picker"))
            open = [&dates, &clock] {
                const QDate today = toLocalDateTime(clock.now()).date();
                // The coroutine takes its values as parameters, which are copied into its frame.
                // Captures would live in the temporary lambda and be gone once it first suspends
                // and this statement ends. The picked date is dropped.
                detach(
                    &dates,
                    [](DatePickRequest* d, QDate t) -> QCoro::Task<void> {
                        auto asking = d->ask(t, t.addDays(2), t.addDays(90));
                        co_await std::move(asking);
                    }(&dates, today),
                    QStringLiteral("gallery date"));
            };
        if (state == QLatin1String("time-picker"))
            open = [&times] {
                detach(
                    &times,
                    [](TimePickRequest* t) -> QCoro::Task<void> {
                        auto asking = t->ask(17, 30);
                        co_await std::move(asking);
                    }(&times),
                    QStringLiteral("gallery time"));
            };
    } else if (state.startsWith(QLatin1String("moderators"))) {
        // The prefix covers the full and open states but not "moderating", which has its own
        // branch.
        model.reset(creator::makeCreatorPage(env, QStringLiteral("alice"), "moderators"));
        file = QStringLiteral("ModeratorsScreen.qml");
    } else if (state == QLatin1String("moderating")) {
        model.reset(creator::makeCreatorPage(env, QStringLiteral("alice"), "moderating"));
        file = QStringLiteral("ModeratingScreen.qml");
    } else {
        // Takes the queue states, and would also take a newly listed state that has no branch of
        // its own.
        auto* queue = qobject_cast<creator::CommentQueueScreen*>(
            creator::makeCreatorPage(env, QStringLiteral("alice"), "commentQueue"));
        model.reset(queue);
        if (state == QLatin1String("queue-visible"))
            queue->setTab(1);
        file = QStringLiteral("CommentQueueScreen.qml");
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    installLocaleScope(engine, scope);
    // Each branch above has set the file name, which completes the page address here. The model
    // goes in as a bare pointer; the unique_ptr above keeps ownership until the window is done.
    return kit::runGalleryWindow(
        engine, QUrl(QStringLiteral("qrc:/varnok/creator_gallery/Gallery.qml")),
        {{QStringLiteral("page"), QStringLiteral("qrc:/varnok/creator/") + file},
         {QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())},
         {QStringLiteral("dates"), QVariant::fromValue<QObject*>(&dates)},
         {QStringLiteral("times"), QVariant::fromValue<QObject*>(&times)}},
        QStringLiteral("Creator gallery"), open);
});

} // namespace creator_gallery

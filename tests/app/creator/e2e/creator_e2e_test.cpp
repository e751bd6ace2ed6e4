// The creator pages' view-models against the real local server, driven as a creator and her
// moderator would: scheduling a post and moving it, inviting a moderator, holding comments and
// working the queue from both sides until the moderator leaves, a scheduled post going public
// when its time comes, and the failures that fault rules bring.
#include "creator/analytics_cards.h"
#include "creator/analytics_screen.h"
#include "creator/comment_queue_screen.h"
#include "creator/creator_api.h"
#include "creator/creator_page.h"
#include "creator/creator_rows.h"
#include "creator/creator_tools_screen.h"
#include "creator/moderators_screen.h"
#include "creator/schedule_tile.h"
#include "creator/scheduled_screen.h"
#include "creator/scheduling.h"
#include "discover/discover_api.h"
#include "discover/view_reports.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/manual_clock.h"
#include "l10n/creator/creator_l10n.h"
#include "l10n/locale_scope.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "shell/app_navigator.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Runs the creator screens' view-models against a local server process, with a separate client,
// navigator and snack bar for each signed-in person. A test signs people in, publishes and
// approves reels made of small built-in files, acts on a screen and waits for its state to change.
// It then checks the screen, and in places asks the server again through another client or another
// person. The time zone, the time picker and the file saver are replaceable functions shared by
// the whole process, so tests that swap them put the old ones back.
QByteArray e2eMp4() {
    const auto box = [](const char* type, const QByteArray& payload) {
        QByteArray b;
        // The size counts the eight bytes of size and type as well as the payload, so 64 bytes of
        // payload give 72. It is written with the highest byte first.
        const quint32 size = 8 + payload.size();
        b.append(char(size >> 24))
            .append(char(size >> 16))
            .append(char(size >> 8))
            .append(char(size));
        return b + type + payload;
    };
    // The explicit length 24 is needed because the literal contains zero bytes, at which a plain C
    // string would end.
    return box("ftyp", QByteArray("isom\0\0\2\0isomiso2avc1mp41", 24)) +
           box("moov", QByteArray(64, '\1')) + box("mdat", QByteArray(256, '\2'));
}

// The explicit lengths keep the zero byte inside the first literal. With the 64 bytes of filling
// the result is 76 bytes long.
QByteArray e2eJpeg() {
    return QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + QByteArray(64, '\3') +
           QByteArray("\xFF\xD9", 2);
}

// One signed-in person with the screens' surroundings.
struct CreatorPerson {
    std::unique_ptr<DiscoverApi> discover;
    SystemClock clock;
    SystemTimers timers;
    // The messenger is made from the timers, so they must be declared before it.
    SnackMessenger snacks{timers};
    AppNavigator navigator;
    // The result points into this person, so the person must outlive any screen built from it. The
    // tests create people before their screens, and locals are destroyed in reverse order.
    creator::CreatorEnv env(const LocaleScope& scope) {
        return {discover.get(), &navigator, &snacks, &clock, contextOf(scope)};
    }
};

// The server is a member, so each test gets its own process, and a moved clock or a leftover fault
// cannot reach another test. The token lifetime of 864000 seconds is ten days, well over the 72
// hours the clock is moved.
struct CreatorRoad : ::testing::Test {
    // Tokens outlive the days the server's clock is moved on by.
    kit::DevServerProcess server{false, {QStringLiteral("--access-ttl"), QStringLiteral("864000")}};
    std::unique_ptr<LocaleScope> scope = std::make_unique<LocaleScope>(appDelegates());

    // A failed ASSERT in SetUp keeps the test body from running, so a server that did not start
    // shows its log instead of a row of later failures.
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.log().toStdString(); }

    // Signs in a fixture account and saves a profile, which gives the person the handle that
    // others use to follow or invite them. The token is copied into the client's callback and
    // never renewed, so it has to last for the whole test.
    std::unique_ptr<CreatorPerson> person(const char* phone, const char* name, const char* handle) {
        auto p = std::make_unique<CreatorPerson>();
        const Json session = server.phoneSession(server.fixtureAccount(phone));
        const QString token = QString::fromStdString(session.value("access_token", ""));
        p->discover = std::make_unique<DiscoverApi>(
            server.url() + "/discover", [token]() -> QCoro::Task<std::optional<QString>> {
                co_return std::optional<QString>(token);
            });
        kit::await(p->discover->saveProfile({"", name, handle}));
        return p;
    }

    // Uploads a reel with fixed content and approves it through the server's development route, so
    // a test starts from an approved post. With no time given, the reel has no schedule.
    QString publish(DiscoverApi& discover, const char* caption, std::optional<Time> at) {
        PublishVideo reel;
        reel.audience = "everyone";
        reel.caption = caption;
        reel.category = "nature";
        reel.durationMs = 6000;
        reel.cover = e2eJpeg();
        reel.video = e2eMp4();
        if (at) {
            // The schedule is taken from the JSON that ScheduleTile writes, so the server gets the
            // time and zone in the app's own form.
            const Json fields = Json::parse(creator::ScheduleTile::json(at).toStdString());
            reel.schedule = ReelSchedule{QString::fromStdString(fields["publish_at"]),
                                         QString::fromStdString(fields["time_zone"])};
        }
        const QString id = kit::await(discover.publish(reel));
        const Json approve = {{"status", "approved"}};
        int status = 0;
        server.dev("POST", "/dev/discover/reels/" + id + "/decision", &approve, &status);
        // An EXPECT, so a refused approval is reported but the id is still returned and the test
        // goes on.
        EXPECT_EQ(status, 204);
        return id;
    }

    const CreatorL10n& texts() const { return CreatorL10nContext::creatorL10n(contextOf(*scope)); }

    // One answer of `status` with a JSON error body for the next request on `route`.
    void failOnce(const char* route, int status, const char* error) {
        // A failed ASSERT in a helper leaves just the helper. The test continues, without the
        // fault in place.
        ASSERT_TRUE(server.fault(Json{
            {"route", route}, {"times", 1}, {"status", status}, {"body", Json{{"error", error}}}}));
    }

    // Ends on success and on failure alike, so the caller must still check which it was. A page
    // that is already loaded can pass at once, which is why a move or a cancel is awaited through
    // loads() instead.
    template <class Page> void settle(Page& page) {
        ASSERT_TRUE(kit::eventually([&] { return page.loaded() || page.failed(); }, 10s));
    }
};

} // namespace

TEST_F(CreatorRoad, APostIsScheduledAndMovedThroughTheScreens) {
    auto alice = person("+15556100001", "Alice", "alice_cr");
    // Both hooks are globals. They are kept here and put back at the end, so that later tests in
    // this process get the normal ones.
    const auto keptZone = creator::scheduleTimeZone;
    const auto keptPicker = creator::pickScheduleTime;
    creator::scheduleTimeZone = [] { return QStringLiteral("Europe/Stockholm"); };
    const Time twoDays = SystemClock().now() + 48h;
    const QString id = publish(*alice->discover, "Later", twoDays);

    creator::ScheduledScreen scheduled(alice->env(*scope));
    scheduled.reload();
    settle(scheduled);
    ASSERT_EQ(scheduled.rows().count(), 1);
    EXPECT_EQ(scheduled.rows().rows()[0]["key"], "scheduled-" + id);
    // The start of the subtitle is left unchecked, since the scheduled time changes with every
    // run.
    EXPECT_TRUE(scheduled.rows().rows()[0]["subtitle"].toString().endsWith(
        "Approved, waiting for its time"));

    const Time threeDays = SystemClock().now() + 72h;
    // Stands in for the picker dialog and answers at once with the new time. The time is captured
    // by value, so the hook does not depend on this test's locals.
    creator::pickScheduleTime = [threeDays](Time) -> QCoro::Task<std::optional<Time>> {
        co_return threeDays;
    };
    // The list is already loaded, so loaded() alone would be true before the move had any effect.
    // A higher count proves that a new load began.
    const int loads = scheduled.loads();
    scheduled.move(id);
    ASSERT_TRUE(
        kit::eventually([&] { return scheduled.loads() > loads && scheduled.loaded(); }, 10s));
    EXPECT_EQ(alice->snacks.text(), "Time changed");
    // Asks the server directly, so the check covers what was stored and not just what the screen
    // shows.
    const QList<creator::ScheduledReel> reels =
        kit::await(creator::CreatorApi(*alice->discover).scheduled());
    ASSERT_EQ(reels.size(), 1);
    // Sixteen characters reach to the minute, as in 2025-03-01T16:30. Seconds are left out of the
    // comparison.
    EXPECT_EQ(isoUtc(reels[0].publishAt.toUtc()).left(16), isoUtc(threeDays).left(16));
    creator::scheduleTimeZone = keptZone;
    creator::pickScheduleTime = keptPicker;
}

TEST_F(CreatorRoad, AModeratorWorksTheQueueUntilTheyLeave) {
    auto alice = person("+15556100011", "Alice", "alice_mod");
    auto bob = person("+15556100012", "Bob", "bob_e2e");
    auto carol = person("+15556100013", "Carol", "carol_e2e");
    const QString reel = publish(*alice->discover, "Hold me", std::nullopt);

    // Alice invites " @bob_e2e "; Bob sees the invitation and accepts.
    creator::ModeratorsScreen moderators(alice->env(*scope));
    moderators.reload();
    settle(moderators);
    // The spaces and the @ are deliberate: the invitation must still reach the handle bob_e2e.
    moderators.setField(QStringLiteral(" @bob_e2e "));
    moderators.invite();
    ASSERT_TRUE(kit::eventually([&] { return !moderators.busy() && moderators.loaded(); }, 10s));
    EXPECT_EQ(alice->snacks.text(), "Invitation sent");
    ASSERT_EQ(moderators.rows().count(), 1);

    creator::ModeratingScreen moderating(bob->env(*scope));
    moderating.reload();
    settle(moderating);
    ASSERT_EQ(moderating.rows().count(), 1);
    // A copy, so it stays readable after the list has loaded again. Its profileKey names Alice's
    // row in the later calls to primary and leave.
    const QVariantMap invitation = moderating.rows().rows()[0];
    EXPECT_EQ(invitation["key"], "moderating-alice_mod");
    EXPECT_EQ(invitation["invited"], true);
    const QString aliceKey = invitation["profileKey"].toString();
    int loads = moderating.loads();
    // What primary does depends on the row: on an open invitation it accepts, and on an accepted
    // one, further down, it opens the comment queue.
    moderating.primary(aliceKey);
    ASSERT_TRUE(
        kit::eventually([&] { return moderating.loads() > loads && moderating.loaded(); }, 10s));
    EXPECT_EQ(moderating.rows().rows()[0]["invited"], false);

    // Alice holds new comments; Carol's two comments wait.
    creator::CreatorToolsScreen hub(*alice->discover, "alice_mod", alice->navigator, alice->snacks,
                                    contextOf(*scope));
    hub.reload();
    // The switch can be used only after a successful load, so setHold has to wait for it.
    ASSERT_TRUE(kit::eventually([&] { return hub.holdEnabled(); }, 10s));
    hub.setHold(true);
    ASSERT_TRUE(kit::eventually([&] { return !hub.busy(); }, 10s));
    // The end of busy() does not mean success, as a refused save leaves the old value. Carol's
    // comments would not be held then, so the test stops here.
    ASSERT_TRUE(hub.holdComments());
    kit::await(carol->discover->addComment(reel, "first"));
    kit::await(carol->discover->addComment(reel, "second"));

    // Bob opens Alice's queue as her moderator and approves the older one.
    moderating.primary(aliceKey);
    ASSERT_EQ(bob->navigator.topKind(), "commentQueue");
    // The cast gives null if the top page is of another type, and the ASSERT below stops the test
    // before the pointer is used.
    auto* bobQueue = qobject_cast<creator::CommentQueueScreen*>(bob->navigator.top());
    ASSERT_TRUE(bobQueue);
    creator::QueueList& bobHeld = bobQueue->heldList();
    // Before the first load begins, loading() is false too, so started() is needed to tell "not
    // yet" from "done".
    ASSERT_TRUE(kit::eventually([&] { return bobHeld.started() && !bobHeld.loading(); }, 10s));
    EXPECT_EQ(bobHeld.role(), "moderator");
    ASSERT_EQ(bobHeld.items().size(), 2);
    const QString second = bobHeld.items()[0].id; // newest first
    const QString first = bobHeld.items()[1].id;
    bobHeld.act(first, QStringLiteral("approve"));
    ASSERT_TRUE(kit::eventually([&] { return bobHeld.items().size() == 1; }, 10s));
    EXPECT_EQ(bob->snacks.text(), "Approved");
    // Carol reads the reel as an ordinary user, which shows that the approval had its effect on
    // the server and not just in Bob's list.
    const CommentsPage shown = kit::await(carol->discover->comments(reel));
    bool listed = false;
    for (const ReelComment& c : shown.comments)
        listed |= c.id == first;
    EXPECT_TRUE(listed) << "the approved comment shows under the reel";

    // Alice's own queue lists the second; Bob approves it first, and Alice's try is refused.
    creator::CommentQueueScreen aliceQueue(alice->env(*scope), QStringLiteral("alice_mod"));
    aliceQueue.start();
    creator::QueueList& aliceHeld = aliceQueue.heldList();
    // Alice's list must be loaded before Bob approves the second comment. It then still holds an
    // item that is already dealt with, which is what brings the refusal.
    ASSERT_TRUE(kit::eventually([&] { return aliceHeld.started() && !aliceHeld.loading(); }, 10s));
    EXPECT_EQ(aliceHeld.role(), "owner");
    ASSERT_EQ(aliceHeld.items().size(), 1);
    bobHeld.act(second, QStringLiteral("approve"));
    ASSERT_TRUE(kit::eventually([&] { return bobHeld.items().isEmpty(); }, 10s));
    // Clears the old text, so the one read below must come from the refused attempt.
    alice->snacks.hide();
    aliceHeld.act(second, QStringLiteral("approve"));
    // The comment leaves the list although the action was refused, since there is nothing left to
    // decide about it.
    ASSERT_TRUE(kit::eventually([&] { return aliceHeld.items().isEmpty(); }, 10s));
    EXPECT_EQ(alice->snacks.text(), "Someone already handled this comment.");

    // Bob leaves; his queue then says he is no moderator here.
    moderating.leave(aliceKey);
    ASSERT_TRUE(kit::eventually([&] { return moderating.question().asking(); }, 10s));
    // leave first asks for confirmation, and nothing is given up until this answer.
    moderating.question().answer(true);
    ASSERT_TRUE(kit::eventually([&] { return moderating.showEmpty(); }, 10s));
    // Bob's queue is still open from the time he was a moderator. Loading it again makes the
    // server check his role and refuse.
    bobHeld.more(true);
    ASSERT_TRUE(kit::eventually([&] { return !bobHeld.loading(); }, 10s));
    EXPECT_TRUE(bobHeld.showError());
    EXPECT_EQ(bobHeld.errorText(), "You're not a moderator for this profile.");
}

TEST_F(CreatorRoad, ViewersFiguresShowWithTheirWithheldPartsAndTheExportKeepsTheServersBytes) {
    // Counts the view reports that have reached the server. rfind at position 0 tests for the
    // start "POST " and compare tests for the end "/view", so the reel's id in between does not
    // matter.
    const auto viewPosts = [this] {
        qsizetype n = 0;
        for (const auto& entry : server.journal()) {
            const std::string route = entry.value("route", "");
            if (route.rfind("POST ", 0) == 0 && route.size() > 5 &&
                route.compare(route.size() - 5, 5, "/view") == 0)
                ++n;
        }
        return n;
    };
    auto alice = person("+15556100021", "Alice", "alice_an");
    const QString first = publish(*alice->discover, "Watched", std::nullopt);
    const QString second = publish(*alice->discover, "Glanced", std::nullopt);

    // Ten viewers watch the first reel: five to the end, five leaving at 45 %. Three see the
    // second one.
    kit::ManualClock clock;
    ViewReports reports(clock);
    for (int i = 0; i < 10; ++i) {
        // The numbers run from +15556100230 to +15556100239, one account per viewer. The temporary
        // byte arrays live until the end of this statement, so the pointers stay valid during the
        // call.
        auto viewer = person(QStringLiteral("+155561002%1").arg(30 + i).toLatin1().constData(),
                             "Viewer", QStringLiteral("viewer_%1").arg(i).toLatin1().constData());
        kit::await(viewer->discover->view(first));
        Reel reel;
        reel.id = first;
        ReelWatch watch(*viewer->discover, reel, QStringLiteral("foryou"), clock);
        watch.start();
        clock.advance(3s);
        // Position and length of the reel: 10000 of 10000 ms is a full watch, and 4500 of 10000 ms
        // is 45 %.
        watch.sample(i < 5 ? 10000ms : 4500ms, 10000ms);
        // The queue empties when the send starts; the viewer's client must live until the
        // server has the report, or its request goes with it.
        const qsizetype before = viewPosts();
        watch.leave(true, reports);
        ASSERT_TRUE(kit::eventually([&] { return viewPosts() > before; }, 10s));
        // Three viewers stay below the five from which figures are shown, so the second reel's
        // count has to be withheld.
        if (i < 3)
            kit::await(viewer->discover->view(second));
        clock.advance(2s);
    }

    creator::AnalyticsScreen analytics(alice->env(*scope));
    // No reload is needed here: choosing the period starts the load that settle waits for.
    analytics.choose(7);
    settle(analytics);
    ASSERT_TRUE(analytics.loaded());
    const creator::AnalyticsCards& cards = analytics.cards().cards();
    // Collected by name, so the checks do not depend on the order of the tiles.
    QMap<QString, QString> tiles;
    for (const auto& tile : cards.tiles)
        tiles[tile.name] = tile.value;
    EXPECT_EQ(tiles["views"], "10*") << "the second reel's three views are left out";
    // Five of the ten viewers of the first reel reached the end.
    EXPECT_EQ(tiles["completion"], "50%*");
    // The entries are tenths of the reel, so leaving at 45 % falls in index 4. The five who
    // finished do not count as leaving in the last tenth, which reads "<5" like the others.
    EXPECT_EQ(cards.dropTexts[4], "5");
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8, 9})
        EXPECT_EQ(cards.dropTexts[i], "<5") << i;
    // Every watch was reported with the source foryou, so that one source holds all ten views.
    EXPECT_EQ(cards.sources[0].count, "10");
    EXPECT_TRUE(cards.partialNote);
    QMap<QString, QString> rows;
    for (const QVariantMap& row : analytics.reels().rows())
        rows[row["id"].toString()] = row["subtitle"].toString();
    EXPECT_TRUE(rows[first].endsWith("Views: 10")) << rows[first].toStdString();
    EXPECT_TRUE(rows[second].endsWith("Views: <5")) << rows[second].toStdString();

    // The export hands the server's very bytes to the saver under the period's name.
    const auto kept = creator::saveCsvFile;
    QString savedName;
    QByteArray savedBytes;
    // The hook refers to locals of this test. It is put back only after exporting() has ended,
    // while those locals are still alive.
    creator::saveCsvFile = [&](QString name, QByteArray bytes) -> QCoro::Task<bool> {
        savedName = name;
        savedBytes = bytes;
        co_return true;
    };
    analytics.exportCsv();
    ASSERT_TRUE(kit::eventually([&] { return !analytics.exporting(); }, 10s));
    creator::saveCsvFile = kept;
    const creator::DayRange period = analytics.period();
    EXPECT_EQ(savedName, "varnok-analytics-" + period.from + "-" + period.to + ".csv");
    // Fetches the same period a second time and compares raw bytes, so a change of line ends or
    // encoding on the way to the saver would be noticed.
    const creator::CsvText direct =
        kit::await(creator::CreatorApi(*alice->discover).analyticsCsv(period.from, period.to));
    EXPECT_EQ(savedBytes, direct.raw);
    EXPECT_TRUE(
        savedBytes.startsWith("day,views,watch_ms,avg_watch_ms,completions,new_followers\r\n"));
    EXPECT_EQ(alice->snacks.text(), "Saved");
}

TEST_F(CreatorRoad, AScheduledPostGoesPublicAtItsTimeAndReachesAFollowersFeed) {
    auto alice = person("+15556100041", "Alice", "alice_at");
    auto bob = person("+15556100042", "Bob", "bob_at");
    EXPECT_FALSE(kit::await(bob->discover->follow(QStringLiteral("alice_at"), true)))
        << "a public profile is followed at once, not asked";
    const auto keptZone = creator::scheduleTimeZone;
    creator::scheduleTimeZone = [] { return QStringLiteral("UTC"); };
    const QString id = publish(*alice->discover, "Soon", SystemClock().now() + 48h);
    // The fixed zone matters only while the post is published, so the hook is put back at once.
    creator::scheduleTimeZone = keptZone;
    // Sends a new feed request on each call, so the same check can be made before and after the
    // clock is moved.
    const auto inBobsFeed = [&] {
        FeedQuery query;
        query.tab = FeedTab::following;
        for (const Reel& reel : kit::await(bob->discover->feed(query)).reels)
            if (reel.id == id)
                return true;
        return false;
    };
    EXPECT_FALSE(inBobsFeed()) << "not before its time";

    // Only the server's clock moves. 72 hours against a schedule of 48 put it a full day past the
    // post's time.
    ASSERT_TRUE(server.advanceClock(72 * 3600));
    creator::ScheduledScreen scheduled(alice->env(*scope));
    scheduled.reload();
    settle(scheduled);
    EXPECT_EQ(scheduled.rows().count(), 0) << "a post whose time has come leaves the list";
    EXPECT_TRUE(scheduled.showEmpty());
    EXPECT_TRUE(inBobsFeed());
}

TEST_F(CreatorRoad, FailuresFromTheServerShowWhereTheyHappened) {
    auto alice = person("+15556100051", "Alice", "alice_err");
    const QString later = publish(*alice->discover, "Later", SystemClock().now() + 48h);

    // 429 on the hold switch: the switch stays where it was and says why.
    creator::CreatorToolsScreen hub(*alice->discover, "alice_err", alice->navigator, alice->snacks,
                                    contextOf(*scope));
    hub.reload();
    ASSERT_TRUE(kit::eventually([&] { return hub.holdEnabled(); }, 10s));
    // Set after the load and for PUT alone, so the settings arrive normally and it is the save
    // that fails.
    failOnce("PUT /discover/v1/creator/settings", 429, "rate_limited");
    hub.setHold(true);
    ASSERT_TRUE(kit::eventually([&] { return !hub.busy(); }, 10s));
    EXPECT_FALSE(hub.holdComments());
    EXPECT_EQ(alice->snacks.text(), texts().retryLater());

    // 500 on analytics: the failure block, and its retry loads the figures.
    failOnce("GET /discover/v1/creator/analytics", 500, "internal");
    creator::AnalyticsScreen analytics(alice->env(*scope));
    analytics.reload();
    settle(analytics);
    EXPECT_TRUE(analytics.failed());
    analytics.reload();
    settle(analytics);
    EXPECT_TRUE(analytics.loaded());

    // An HTML page with a 500 on the export: the generic text, and the button free again.
    ASSERT_TRUE(server.fault(
        Json{{"route", "GET /discover/v1/creator/analytics.csv"},
             {"times", 1},
             {"status", 500},
             {"content_type", "text/html"},
             {"raw_body",
              QByteArray("<html><body>Bad gateway</body></html>").toBase64().toStdString()}}));
    const auto kept = creator::saveCsvFile;
    // Shows whether the saver was called at all; an error page must not be offered as a file.
    bool saved = false;
    creator::saveCsvFile = [&](QString, QByteArray) -> QCoro::Task<bool> {
        saved = true;
        co_return true;
    };
    // The text of the refused hold switch may still be showing and would satisfy the wait below.
    alice->snacks.hide();
    analytics.exportCsv();
    ASSERT_TRUE(kit::eventually([&] { return !analytics.exporting(); }, 10s));
    creator::saveCsvFile = kept;
    EXPECT_FALSE(saved);
    // Awaited separately, so the test does not depend on whether the text appears before or after
    // the export ends.
    ASSERT_TRUE(kit::eventually([&] { return !alice->snacks.text().isEmpty(); }, 10s));
    EXPECT_EQ(alice->snacks.text(), texts().somethingWrong());

    // 404 on a cancel: "not found", and the list loads again.
    creator::ScheduledScreen scheduled(alice->env(*scope));
    scheduled.reload();
    settle(scheduled);
    ASSERT_EQ(scheduled.rows().count(), 1);
    // The fault answers in place of the server, so the post is not cancelled and must still be
    // listed after the new load.
    failOnce("DELETE /discover/v1/creator/scheduled/{id}", 404, "not_found");
    const int loads = scheduled.loads();
    alice->snacks.hide();
    scheduled.cancel(later);
    ASSERT_TRUE(kit::eventually([&] { return scheduled.question().asking(); }, 10s));
    scheduled.question().answer(true);
    ASSERT_TRUE(
        kit::eventually([&] { return scheduled.loads() > loads && scheduled.loaded(); }, 10s));
    EXPECT_EQ(alice->snacks.text(), texts().notFound());
    EXPECT_EQ(scheduled.rows().count(), 1) << "the post is still there";

    // A dropped queue load (the client's own retry dropped too): the first load's error with its
    // retry.
    ASSERT_TRUE(server.fault(Json{
        {"route", "GET /discover/v1/creator/{p}/comments/queue"}, {"times", 2}, {"drop", true}}));
    creator::CommentQueueScreen queue(alice->env(*scope), QStringLiteral("alice_err"));
    queue.start();
    creator::QueueList& held = queue.heldList();
    ASSERT_TRUE(kit::eventually([&] { return held.started() && !held.loading(); }, 10s));
    EXPECT_TRUE(held.showError());
    EXPECT_EQ(held.errorText(), texts().somethingWrong());
    // Removes whatever faults are left, so the retry below reaches the server even if the client
    // used fewer requests than expected.
    server.dev("DELETE", "/dev/faults");
    held.more(true);
    ASSERT_TRUE(kit::eventually([&] { return !held.loading(); }, 10s));
    EXPECT_FALSE(held.showError());
    // The role is checked again after the retry, to show that a real page arrived and not merely
    // that the error went away.
    EXPECT_EQ(held.role(), "owner");
}

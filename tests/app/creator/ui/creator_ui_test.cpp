// The creator pages offscreen: each state found by its keys, the texts, what shows and what is
// enabled, the mirrored chart, and outside text shown as typed.
#include "../creator_page_world.h"
#include "creator/analytics_screen.h"
#include "creator/comment_queue_screen.h"
#include "creator/creator_rows.h"
#include "creator/creator_tools_screen.h"
#include "creator/moderators_screen.h"
#include "creator/schedule_tile.h"
#include "creator/scheduled_screen.h"
#include "creator/scheduling.h"
#include "kit/qml_harness.h"
#include "shell/shell_types.h"

#include <QQuickItem>

namespace {

// Loads a creator page into an offscreen harness and checks what a user would see and can click. A
// test first registers the server's answers or the proxy's rules, then builds the screen model and
// starts its load, and only then calls show(), which hands page path, model and direction to a
// host QML file. After that it waits on the model's state and looks items up by their keys. The
// model is passed as a plain pointer, so each test declares it before the harness, which is then
// destroyed first.
struct CreatorUi : CreatorPageWorld {
    CreatorUi() { registerShellTypes(); }
    std::unique_ptr<kit::QmlHarness> show(QObject* model, const char* file, bool rtl = false) {
        return std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/creator_ui/CreatorUiHost.qml")),
            QVariantMap{{"page", QStringLiteral("qrc:/varnok/creator/") + file},
                        {"model", QVariant::fromValue(model)},
                        {"rtl", rtl}});
    }
};

// Only keeps a broken run from hanging: pages load slowly while real-window tests share the CPU.
constexpr std::chrono::seconds kCreatorUiBound{20};

// The item has to exist, as the result of find() is used unchecked. Where a page may not have
// created an item, or may hold several with one key, the tests use findAll(). isVisible() is also
// false when a parent is hidden.
bool shows(kit::QmlHarness& ui, const char* name) {
    return ui.find(QString::fromLatin1(name))->isVisible();
}

// Some text item under the item shows exactly this text, as plain text.
bool showsPlain(QQuickItem* under, const QString& text) {
    // The format is checked beside the text because the text property of "<b>x</b>" is the same
    // whether the tags are drawn or interpreted. The search goes down through the visual children;
    // the item passed in is not compared itself.
    for (QQuickItem* item : under->childItems()) {
        if (item->property("text").toString() == text &&
            item->property("textFormat").toInt() == int(Qt::PlainText))
            return true;
        if (showsPlain(item, text))
            return true;
    }
    return false;
}

} // namespace

TEST_F(CreatorUi, TheHubShowsItsRowsOnlyOnceTheSettingsAreThere) {
    using namespace std::chrono_literals;
    // Held back, then answered by nobody: a failure once the wait is over.
    proxy.delay(kit::RecordingProxy::targetStartsWith("/discover/v1/creator/settings"), 1500ms);
    creator::CreatorToolsScreen hub(*discover, "alice", navigator, snacks, env().ctx);
    // Loading starts before the page is shown, and the delayed answer keeps the hub in its waiting
    // state while the first checks run.
    hub.reload();
    auto ui = show(&hub, "CreatorToolsScreen.qml");
    EXPECT_TRUE(shows(*ui, "creator-waiting"));
    // The rows exist from the start and are only hidden, so find() may be used on them here.
    EXPECT_FALSE(ui->find("tools-analytics")->isVisible());
    ui->waitUntil([&] { return hub.failed(); }, kCreatorUiBound);
    EXPECT_TRUE(shows(*ui, "creator-retry"));
    EXPECT_FALSE(shows(*ui, "creator-waiting"));

    // The old rule has to go before the retry is clicked, or the new request would be held back
    // and fail like the first.
    proxy.clearRules();
    on("GET", "/v1/creator/settings", 200, R"({"hold_comments":false,"max_moderators":4})");
    ui->click(ui->find("creator-retry"));
    ui->waitUntil([&] { return hub.loadState() == creator::LoadState::done; }, kCreatorUiBound);
    for (const char* key : {"tools-analytics", "tools-scheduled", "tools-moderators", "tools-queue",
                            "tools-hold", "tools-moderating"})
        EXPECT_TRUE(shows(*ui, key)) << key;
    // The number in the text is max_moderators from the answer.
    EXPECT_TRUE(
        showsPlain(ui->find("tools-moderators"),
                   "Up to 4 people who can hold, approve and delete comments on your reels."));
    QQuickItem* toggle = ui->find("tools-hold-switch");
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_FALSE(toggle->property("checked").toBool());

    // Only the PUT is dropped, so the save fails while reading the settings would still work.
    proxy.drop(kit::RecordingProxy::methodAndTarget("PUT", "/discover/v1/creator/settings"));
    ui->click(toggle);
    EXPECT_FALSE(toggle->property("checked").toBool()) << "the switch waits for the answer";
    ui->waitUntil([&] { return !hub.busy(); }, kCreatorUiBound);
    // The failed save leaves the switch off, since it shows the stored setting and not the click.
    EXPECT_FALSE(toggle->property("checked").toBool());
}

TEST_F(CreatorUi, AnalyticsInArabicStartsTheDropOffAtTheRightAndFillsSourcesFromIt) {
    // The language is set before the model and the page are made, so both start out in Arabic.
    scope->setDeviceLocales({});
    scope->setFixedLocale(Locale::parse("ar"));
    // Only the first of ten drop-off buckets has a value, so just one bar can be drawn and its
    // side tells the direction. Search has 5 of 10 views, which makes its bar half full.
    on("GET", "/v1/creator/analytics", 200, R"({"totals":{"views":10,"completions":5,
        "dropoff":[9,null,null,null,null,null,null,null,null,null],
        "sources":{"foryou":10,"search":5}},
        "reels":[{"id":"r1","caption":"<b>x</b>","metrics":{"views":3}}],
        "under_5":["reels.r1.views"]})");
    creator::AnalyticsScreen screen(env());
    screen.reload();
    auto ui = show(&screen, "AnalyticsScreen.qml", true);
    ui->waitUntil([&] { return screen.loaded(); }, kCreatorUiBound);
    EXPECT_TRUE(shows(*ui, "metric-views"));
    EXPECT_TRUE(shows(*ui, "note-under5"));
    EXPECT_FALSE(shows(*ui, "note-partial"));
    EXPECT_FALSE(shows(*ui, "analytics-empty"));
    EXPECT_TRUE(showsPlain(ui->find("analytics-reel-r1"), "<b>x</b>"));

    QQuickItem* chart = ui->find("dropoff-chart");
    // The page gets its size after it is created, and sampling pixels before that would read from
    // a chart without width.
    ui->waitUntil([&] { return chart->width() > 100; }, kCreatorUiBound);
    const QColor accent = QColor::fromRgb(0xFF5A3C);
    // Ten buckets share the width. In a chart 400 wide each slot is 40, so the samples are taken
    // at x = 380 and x = 20, the middles of the outermost slots.
    const qreal slot = chart->width() / 10;
    // Four pixels above the bottom edge, so that even a low bar is hit.
    const QColor right = ui->pixel(chart, chart->width() - slot / 2, chart->height() - 4);
    const QColor left = ui->pixel(chart, slot / 2, chart->height() - 4);
    EXPECT_EQ(right.rgb(), accent.rgb()) << "the first bucket stands at the right edge";
    EXPECT_NE(left.rgb(), accent.rgb());

    QQuickItem* search = ui->find("source-search-bar");
    // Eight pixels in from either end: a half bar that starts at the right covers the first point
    // and leaves the second bare.
    const QColor searchRight = ui->pixel(search, search->width() - 8, search->height() / 2);
    const QColor searchLeft = ui->pixel(search, 8, search->height() / 2);
    EXPECT_EQ(searchRight.rgb(), accent.rgb()) << "a half bar fills from the right";
    EXPECT_NE(searchLeft.rgb(), accent.rgb());
}

TEST_F(CreatorUi, AnEmptyPeriodSaysSoUnderItsCards) {
    // The answer has no totals at all, and the metric cards must still be shown above the note.
    on("GET", "/v1/creator/analytics", 200, R"({"reels":[]})");
    creator::AnalyticsScreen screen(env());
    screen.reload();
    auto ui = show(&screen, "AnalyticsScreen.qml");
    ui->waitUntil([&] { return screen.loaded(); }, kCreatorUiBound);
    EXPECT_TRUE(shows(*ui, "analytics-empty"));
    EXPECT_TRUE(shows(*ui, "note-aggregates"));
    EXPECT_TRUE(shows(*ui, "metric-completion"));
    // An empty period can still be exported, and the range choices stay so that another can be
    // picked.
    EXPECT_TRUE(ui->find("analytics-export")->isEnabled());
    EXPECT_TRUE(shows(*ui, "range-365"));
}

TEST_F(CreatorUi, ScheduledRowsAndTheCancelQuestion) {
    // Caption and zone carry tags to show that text from outside is not read as markup.
    on("GET", "/v1/creator/scheduled", 200, R"({"reels":[
        {"id":"s1","caption":"<b>x</b>","status":"scheduled","time_zone":"<b>z</b>"},
        {"id":"s2","status":"rejected"}]})");
    creator::ScheduledScreen screen(env());
    screen.reload();
    auto ui = show(&screen, "ScheduledScreen.qml");
    ui->waitUntil([&] { return screen.loaded(); }, kCreatorUiBound);
    EXPECT_TRUE(shows(*ui, "scheduled-s1"));
    EXPECT_TRUE(shows(*ui, "scheduled-menu-s2"));
    EXPECT_TRUE(showsPlain(ui->find("scheduled-s1"), "<b>x</b>"));
    EXPECT_FALSE(shows(*ui, "scheduled-empty"));

    // Registered before the question is answered, as the request goes out on the click.
    on("DELETE", "/v1/creator/scheduled/s1", 204, "");
    screen.cancel("s1");
    ui->waitUntil([&] {
        // The dialog's button appears some time after cancel(), so the count is checked first and
        // find() is only called once there is exactly one.
        return ui->findAll("confirm-cancel-scheduled").size() == 1 &&
               ui->find("confirm-cancel-scheduled")->isVisible();
    });
    ui->click(ui->find("confirm-cancel-scheduled"));
    ui->waitUntil([&] { return !asked("DELETE").isEmpty(); }, kCreatorUiBound);
    EXPECT_EQ(asked("DELETE").first(), "/v1/creator/scheduled/s1");
}

TEST_F(CreatorUi, AFullModeratorListClosesTheInvite) {
    // One moderator and a maximum of one: the list is full.
    on("GET", "/v1/creator/moderators", 200,
       R"({"moderators":[{"account_id":"a1","handle":"<b>h</b>"}],"max":1})");
    creator::ModeratorsScreen screen(env());
    screen.reload();
    auto ui = show(&screen, "ModeratorsScreen.qml");
    ui->waitUntil([&] { return screen.loaded(); }, kCreatorUiBound);
    EXPECT_FALSE(ui->find("moderator-handle")->isEnabled());
    EXPECT_FALSE(ui->find("moderator-invite")->isEnabled());
    EXPECT_TRUE(shows(*ui, "moderators-full"));
    // Removing stays possible in a full list; it is the way to get a place free again.
    EXPECT_TRUE(shows(*ui, "moderator-remove-a1"));
    EXPECT_TRUE(showsPlain(ui->find("moderator-a1"), "<b>h</b>"));
}

TEST_F(CreatorUi, TheQueueTabsKeepTheirOwnListsAndShowTheirErrors) {
    // next_offset tells that more comments follow, and that is what brings up the button for more.
    on("GET", "/v1/creator/alice/comments/queue", 200,
       R"({"comments":[{"id":"c1","text":"<b>x</b>"}],"next_offset":20})");
    creator::CommentQueueScreen screen(env(), "alice");
    screen.start();
    auto ui = show(&screen, "CommentQueueScreen.qml");
    ui->waitUntil([&] { return !screen.heldList().loading() && screen.heldList().started(); },
                  kCreatorUiBound);
    EXPECT_TRUE(shows(*ui, "queued-approve-c1"));
    EXPECT_TRUE(shows(*ui, "queue-more"));
    EXPECT_TRUE(showsPlain(ui->find("queued-c1"), "<b>x</b>"));

    // The rule names the state in the query, so it hits the visible tab's request and leaves the
    // held list alone.
    proxy.drop(kit::RecordingProxy::targetStartsWith(
        "/discover/v1/creator/alice/comments/queue?state=visible"));
    ui->click(ui->find("queue-tab-visible"));
    ui->waitUntil([&] { return screen.visibleList().showError(); }, kCreatorUiBound);
    ui->waitUntil([&] {
        // Each tab may have a retry button of its own with this key, so one visible match among
        // them is enough.
        for (QQuickItem* retry : ui->findAll("queue-retry"))
            if (retry->isVisible())
                return true;
        return false;
    });
    EXPECT_EQ(screen.heldList().items().size(), 1) << "the held tab keeps its rows";
}

TEST_F(CreatorUi, AnalyticsWaitsThenFailsWithItsRetryAndMarksAPartialTotal) {
    proxy.drop(kit::RecordingProxy::targetStartsWith("/discover/v1/creator/analytics"));
    creator::AnalyticsScreen screen(env());
    screen.reload();
    auto ui = show(&screen, "AnalyticsScreen.qml");
    EXPECT_TRUE(shows(*ui, "creator-waiting"));
    ui->waitUntil([&] { return screen.failed(); }, kCreatorUiBound);
    EXPECT_TRUE(shows(*ui, "creator-retry"));
    // The metric cards are not created before there is data, so findAll() is used to show that
    // none exists; find() would have nothing to return.
    EXPECT_TRUE(ui->findAll("metric-views").isEmpty());

    proxy.clearRules();
    // The two lists name values by path: views of r2 are withheld as under five, and the total of
    // views is partial.
    on("GET", "/v1/creator/analytics", 200, R"({"totals":{"views":12},
        "reels":[{"id":"r1","metrics":{"views":12}},{"id":"r2"}],
        "under_5":["reels.r2.views"],"partial":["totals.views"]})");
    ui->click(ui->find("creator-retry"));
    ui->waitUntil([&] { return screen.loaded(); }, kCreatorUiBound);
    EXPECT_TRUE(shows(*ui, "note-partial"));
    EXPECT_TRUE(shows(*ui, "note-under5"));
    // The star marks the partial total, so 12 is shown as "12*".
    EXPECT_TRUE(showsPlain(ui->find("metric-views"), "12*"));
}

TEST_F(CreatorUi, AReelsDaysShowAsRowsWithTheirDayAsTyped) {
    // The second day is no date but text with tags. It also appears inside a path in under_5, so
    // the path must be matched with the day exactly as it was sent.
    on("GET", "/v1/creator/reels/r1/analytics", 200, R"({"totals":{"views":9},
        "days":[{"day":"2025-03-01","metrics":{"views":5}},
                {"day":"<b>x</b>","metrics":{}}],
        "under_5":["days.<b>x</b>.views"]})");
    // The page is opened from a row of the analytics list; here the row is filled in by hand with
    // its id and caption.
    creator::ReelAnalyticsRow row;
    row.id = QStringLiteral("r1");
    row.caption = QStringLiteral("<b>c</b>");
    creator::ReelAnalyticsScreen screen(env(), row, creator::DayRange{"2025-02-02", "2025-03-01"});
    screen.reload();
    auto ui = show(&screen, "ReelAnalyticsScreen.qml");
    ui->waitUntil([&] { return screen.loaded(); }, kCreatorUiBound);
    EXPECT_TRUE(shows(*ui, "analytics-day-2025-03-01"));
    ASSERT_EQ(screen.days().count(), 2);
    QVariantMap withheld;
    // The row is looked up by its key, so the texts the page must show are taken from the model
    // and need not be repeated here.
    for (const QVariantMap& r : screen.days().rows())
        if (r["key"] == QStringLiteral("analytics-day-<b>x</b>"))
            withheld = r;
    // The metrics of this day are empty, and its "<5" comes from the entry in under_5.
    EXPECT_TRUE(withheld["views"].toString().contains("<5"));
    QQuickItem* day = ui->find("analytics-day-<b>x</b>");
    EXPECT_TRUE(showsPlain(day, withheld["day"].toString()));
    EXPECT_TRUE(showsPlain(day, withheld["views"].toString()));
}

TEST_F(CreatorUi, TheScheduleTileOffersNowOrItsTimeWithAClearButton) {
    // This fixture does not replace the zone hook as SchedulePages does, so the test keeps the old
    // one and puts it back itself.
    const auto keptZone = creator::scheduleTimeZone;
    creator::scheduleTimeZone = [] { return QStringLiteral("<b>z</b>"); };
    std::vector<std::optional<Time>> told;
    // A time is chosen from the start, so the tile offers its clear button without a pick.
    creator::ScheduleTile later(
        env(), clock.now() + std::chrono::hours(5),
        [&](std::optional<Time> t) { told.push_back(t); }, true);
    auto ui = show(&later, "ScheduleTile.qml");
    EXPECT_TRUE(shows(*ui, "reel-schedule-clear"));
    EXPECT_TRUE(showsPlain(ui->find("reel-schedule"), later.subtitle()));
    EXPECT_TRUE(later.subtitle().contains("<b>z</b>")) << "the zone name is shown as typed";
    ui->click(ui->find("reel-schedule-clear"));
    ASSERT_EQ(told.size(), 1u) << "the form owns the time; the tile tells it";
    // Clearing is told as an empty optional, the same callback that carries a picked time.
    EXPECT_FALSE(told[0]);

    // The other state: no time and not enabled. There is nothing to clear, and the tile shows the
    // text for posting now.
    creator::ScheduleTile off(
        env(), std::nullopt, [](std::optional<Time>) {}, false);
    auto offUi = show(&off, "ScheduleTile.qml");
    EXPECT_FALSE(offUi->find("reel-schedule")->isEnabled());
    EXPECT_FALSE(shows(*offUi, "reel-schedule-clear"));
    EXPECT_TRUE(showsPlain(offUi->find("reel-schedule"), off.nowText()));
    creator::scheduleTimeZone = keptZone;
}

TEST_F(CreatorUi, ModeratingCardsOfferAcceptOrTheQueueAndAnEmptyListSaysSo) {
    // The status decides the buttons: an invited profile gets accept and decline, an active one
    // gets the queue and leave. The keys are built from the handle, not from profile_id.
    on("GET", "/v1/me/moderating", 200, R"({"profiles":[
        {"profile_id":"p1","handle":"alice","display_name":"<b>A</b>","status":"invited"},
        {"profile_id":"p2","handle":"carol","status":"active"}]})");
    creator::ModeratingScreen screen(env());
    screen.reload();
    auto ui = show(&screen, "ModeratingScreen.qml");
    ui->waitUntil([&] { return screen.loaded(); }, kCreatorUiBound);
    for (const char* key :
         {"moderating-alice", "moderating-accept-alice", "moderating-decline-alice",
          "moderating-carol", "moderating-queue-carol", "moderating-leave-carol"})
        EXPECT_TRUE(shows(*ui, key)) << key;
    EXPECT_TRUE(showsPlain(ui->find("moderating-alice"), "<b>A</b>"));
    EXPECT_FALSE(shows(*ui, "moderating-empty"));

    proxy.clearRules();
    on("GET", "/v1/me/moderating", 200, R"({"profiles":[]})");
    // The screen is already loaded, so only a higher count proves that the second answer has
    // arrived.
    const int loads = screen.loads();
    screen.reload();
    ui->waitUntil([&] { return screen.loads() > loads && screen.loaded(); }, kCreatorUiBound);
    // The model can be done a moment before the page follows, so the note gets a wait of its own.
    ui->waitUntil([&] { return shows(*ui, "moderating-empty"); }, kCreatorUiBound);
}

TEST_F(CreatorUi, AModeratorListWithAFreePlaceKeepsTheInviteOpen) {
    // One of three places is taken, the counterpart to the full list above.
    on("GET", "/v1/creator/moderators", 200,
       R"({"moderators":[{"account_id":"a1","handle":"bob","status":"active"}],"max":3})");
    creator::ModeratorsScreen screen(env());
    screen.reload();
    auto ui = show(&screen, "ModeratorsScreen.qml");
    ui->waitUntil([&] { return screen.loaded(); }, kCreatorUiBound);
    EXPECT_TRUE(ui->find("moderator-handle")->isEnabled());
    EXPECT_FALSE(shows(*ui, "moderators-full"));
    EXPECT_TRUE(shows(*ui, "moderators-count"));
    // The handle is set on the model instead of being typed; with a name in the field and a place
    // free, the invite button must be enabled.
    screen.setField(QStringLiteral("carol"));
    EXPECT_TRUE(ui->find("moderator-invite")->isEnabled());
}

TEST_F(CreatorUi, AnEmptyHeldTabSaysSoAndTheShownTabOffersHoldInsteadOfApprove) {
    on("GET", "/v1/creator/alice/comments/queue", 200, R"({"comments":[],"role":"owner"})");
    // Both tabs ask the same path and differ only in the query, so the visible tab gets its answer
    // through a rule on state=visible while the held tab gets the empty list.
    proxy.answer(
        kit::RecordingProxy::targetStartsWith(
            "/discover/v1/creator/alice/comments/queue?state=visible"),
        kit::ProxyAnswer{200, R"({"comments":[{"id":"c2","text":"hi"}],"role":"owner"})", {}});
    creator::CommentQueueScreen screen(env(), "alice");
    screen.start();
    auto ui = show(&screen, "CommentQueueScreen.qml");
    ui->waitUntil([&] { return screen.heldList().started() && !screen.heldList().loading(); },
                  kCreatorUiBound);
    // Gives false when the key has no item at all, which suits buttons that only one tab creates.
    const auto anyShown = [&](const char* key) {
        for (QQuickItem* item : ui->findAll(QString::fromLatin1(key)))
            if (item->isVisible())
                return true;
        return false;
    };
    ui->waitUntil([&] { return anyShown("queue-empty"); }, kCreatorUiBound);
    EXPECT_FALSE(anyShown("queue-more"));

    ui->click(ui->find("queue-tab-visible"));
    ui->waitUntil([&] { return anyShown("queued-hold-c2"); }, kCreatorUiBound);
    // A comment that is already shown has nothing to approve, so the button is missing from the
    // page and not merely hidden.
    EXPECT_TRUE(ui->findAll("queued-approve-c2").isEmpty());
    EXPECT_TRUE(anyShown("queued-delete-c2"));
}

// Latin names and comments in an Arabic page keep to its start side, beside the rest of their row.
TEST_F(CreatorUi, InArabicOutsideTextKeepsToTheStartSide) {
    scope->setDeviceLocales({});
    scope->setFixedLocale(Locale::parse("ar"));
    // A std::function because the lambda calls itself by name. It gives the first item with this
    // text, looking into an item's children before its next sibling, or null when there is none.
    const std::function<QQuickItem*(QQuickItem*, const QString&)> textItem =
        [&](QQuickItem* under, const QString& text) -> QQuickItem* {
        for (QQuickItem* item : under->childItems()) {
            if (item->property("text").toString() == text)
                return item;
            if (QQuickItem* found = textItem(item, text))
                return found;
        }
        return nullptr;
    };
    const auto expectStart = [&](QQuickItem* row, const char* text) {
        QQuickItem* item = textItem(row, QString::fromLatin1(text));
        // Ends only this lambda when the text is missing, which is enough to keep the next line
        // from using a null item.
        ASSERT_TRUE(item) << text;
        // Qt Quick aligns text by its own direction unless told otherwise, which would put Latin
        // text at the left. The effective alignment includes mirroring, so AlignRight means the
        // start side of an Arabic page.
        EXPECT_EQ(item->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight))
            << text;
    };

    // An English comment and a Latin display name are the texts at stake; the page around them is
    // mirrored through the rtl argument.
    on("GET", "/v1/creator/alice/comments/queue", 200,
       R"({"comments":[{"id":"c1","text":"Where was this filmed?"}]})");
    creator::CommentQueueScreen queue(env(), "alice");
    queue.start();
    auto queueUi = show(&queue, "CommentQueueScreen.qml", true);
    queueUi->waitUntil([&] { return queue.heldList().started() && !queue.heldList().loading(); },
                       kCreatorUiBound);
    expectStart(queueUi->find("queued-c1"), "Where was this filmed?");

    on("GET", "/v1/creator/moderators", 200,
       R"({"moderators":[{"account_id":"a1","handle":"bob","display_name":"Bob Marsh"}],"max":5})");
    creator::ModeratorsScreen moderators(env());
    moderators.reload();
    auto moderatorsUi = show(&moderators, "ModeratorsScreen.qml", true);
    moderatorsUi->waitUntil([&] { return moderators.loaded(); }, kCreatorUiBound);
    expectStart(moderatorsUi->find("moderator-a1"), "Bob Marsh");
}

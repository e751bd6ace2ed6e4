// The Discover client against the real local server: a reel published by one account reaches
// another's feed, and the reactions reach the author's notices.
#include "discover/discover_ads.h"
#include "discover/discover_api.h"
#include "discover/view_reports.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/recording_proxy.h"
#include "kit/reel_media_bytes.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Runs the Discover client from end to end: test accounts publish, follow, like, go live and see
// ads, and each test reads the effect back through another call or another account. Client calls
// go through a recording proxy, so that headers can be checked, while sessions, moderation
// decisions and faults go straight to the server's own helpers. Calls are coroutines that
// kit::await finishes before the next line, so the order of lines is the order the server sees.
// The exception is the watch report, which is sent in the background and has to be polled for.
void spinFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The token is held by value in the source, so it outlasts the argument, and each request for a
// token gets the same one.
DiscoverApi::TokenSource fixed(QString token) {
    return [token]() -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(token);
    };
}

// A plain GET without any token, as the image loader and the player fetch media.
QByteArray fetch(const QString& url, int* status) {
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The request is asynchronous; without this loop the status and body below would be read
    // before anything had arrived.
    loop.exec();
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// Each test gets its own server and a proxy in front of it. The proxy is declared last and so is
// destroyed first, while the server it forwards to still exists.
struct DiscoverRoad : ::testing::Test {
    kit::DevServerProcess server;
    std::unique_ptr<kit::RecordingProxy> proxy;

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use proxy
        // without checking it for null.
        ASSERT_TRUE(server.ok()) << server.log().toStdString();
        proxy = std::make_unique<kit::RecordingProxy>(server.port());
    }

    // The session is made directly with the server; only the client's own calls take the proxy's
    // address and show up in its record.
    std::unique_ptr<DiscoverApi> client(const char* phone) {
        const QString account = server.fixtureAccount(phone);
        const Json session = server.phoneSession(account);
        return std::make_unique<DiscoverApi>(
            proxy->url() + "/discover",
            fixed(QString::fromStdString(session.value("access_token", ""))));
    }
};

} // namespace

TEST_F(DiscoverRoad, AlicePublishesBobSeesLikesAndCommentsAndAliceIsTold) {
    auto alice = client("+15556000001");
    auto bob = client("+15556000002");
    kit::await(alice->saveProfile({"", "Alice", "alice_e2e"}));
    kit::await(bob->saveProfile({"", "Bob", "bob_e2e"}));
    // The result tells whether the follow became a request. Alice's profile isn't private, so it
    // is false and Bob follows at once.
    EXPECT_FALSE(kit::await(bob->follow("alice_e2e", true)));

    PublishVideo reel;
    reel.audience = "everyone";
    reel.caption = "First light";
    reel.category = "nature";
    reel.durationMs = 6000;
    reel.cover = kit::reelJpeg();
    reel.video = kit::reelMp4();
    reel.overlays = {ReelOverlay{"Hello", 0.5, 0.2, 28, 0xFFFF8800, 0, 3000}};
    QList<int> steps;
    // The callback writes to a local by reference, which holds because publish is awaited while
    // steps is still in scope.
    reel.onStep = [&](int s) { steps << s; };
    const QString id = kit::await(alice->publish(reel));
    EXPECT_EQ(steps, QList<int>({1, 2, 3}));
    const QList<MyReel> mine = kit::await(alice->myReels());
    ASSERT_EQ(mine.size(), 1);
    // A published reel starts in screening. The test then takes the moderator's part through the
    // dev route and insists on its 204 before it looks at Bob's feed.
    EXPECT_EQ(mine[0].status, "screening");
    const Json approve = {{"status", "approved"}};
    int status = 0;
    server.dev("POST", "/dev/discover/reels/" + id + "/decision", &approve, &status);
    ASSERT_EQ(status, 204);

    const FeedPage following = kit::await(bob->feed({0, FeedTab::following, std::nullopt}));
    ASSERT_FALSE(following.reels.isEmpty());
    const Reel seen = following.reels.first();
    EXPECT_EQ(seen.id, id);
    EXPECT_EQ(seen.author.handle, "alice_e2e");
    EXPECT_EQ(seen.caption, "First light");
    ASSERT_EQ(seen.overlays.size(), 1);
    // The colour comes back with full alpha, equal to the one published.
    EXPECT_EQ(seen.overlays[0].color, 0xFFFF8800u);
    EXPECT_TRUE(seen.following);
    // Fetched straight from the address with no token, and compared byte for byte with what Alice
    // uploaded.
    EXPECT_EQ(fetch(seen.videoUrl, &status), kit::reelMp4());
    EXPECT_EQ(status, 200);
    ASSERT_TRUE(seen.coverUrl);
    EXPECT_EQ(fetch(*seen.coverUrl, &status), kit::reelJpeg());

    EXPECT_EQ(kit::await(bob->like(id, true)), 1);
    const ReelComment comment = kit::await(bob->addComment(id, "Nice one"));
    EXPECT_EQ(comment.text, "Nice one");
    EXPECT_TRUE(comment.mine);

    // A plain view, then the watch report of the page through the sender.
    kit::await(bob->view(id));
    // Declared ahead of the reports and the watch that are given it, so it is destroyed after
    // them.
    SystemClock clock;
    ViewReports reports(clock);
    ReelWatch watch(*bob, seen, "following", clock);
    watch.start();
    // Playback stands at 4500 of 6000 ms, three quarters of the reel. In tenths that is 7.5, cut
    // to the bucket 7 expected below, and short of the end, so completed is false.
    watch.sample(std::chrono::milliseconds(4500), std::chrono::milliseconds(6000));
    watch.leave(true, reports);
    Json views;
    // leave() returns without waiting for the report to reach the server, so the views are polled:
    // up to 200 turns of 20 ms, about four seconds.
    for (int i = 0; i < 200; ++i) {
        views = server.dev("GET", "/dev/discover/reels/" + id + "/views");
        // The type is checked first because indexing an answer that is, say, an array by a key
        // would throw instead of trying again.
        if (views.is_object() && views["views"].size() >= 2)
            break;
        spinFor(20);
    }
    ASSERT_EQ(views["views"].size(), 2u) << views.dump();
    EXPECT_TRUE(views["views"][0]["report"].is_null()) << "the plain view first";
    const Json& report = views["views"][1]["report"];
    // The fallbacks -1, true and the empty string all differ from the expected values, so a field
    // left out of the report fails the test.
    EXPECT_EQ(report.value("furthest_bucket", -1), 7);
    EXPECT_EQ(report.value("completed", true), false);
    EXPECT_EQ(report.value("source", ""), "following");

    const NoticesPage notices = kit::await(alice->notifications());
    ASSERT_EQ(notices.notices.size(), 4);
    QStringList kinds;
    for (const ReelsNotice& n : notices.notices)
        kinds << n.kind;
    // Newest first, the reverse of what happened above: follow, approval, like, comment. The two
    // views add no notice.
    EXPECT_EQ(kinds, QStringList({"comment", "like", "reel_approved", "follower"}));
    EXPECT_EQ(notices.notices[0].actor->handle, "bob_e2e");
    EXPECT_EQ(notices.notices[0].reelId, id);
    EXPECT_EQ(notices.unseen, 4);
    // Marking the newest notice as seen covers the older ones too: unseen goes from 4 to 0 with
    // one id.
    kit::await(alice->seenNotifications(notices.notices[0].id));
    EXPECT_EQ(kit::await(alice->notifications()).unseen, 0);
}

TEST_F(DiscoverRoad, ASecondProfileActsThroughTheHeaderAndADroppedOneFallsBackToTheMain) {
    auto alice = client("+15556000011");
    kit::await(alice->saveProfile({"", "Alice", "alice_one"}));
    const QString two = kit::await(alice->addProfile("Alice Two", "alice_two"));
    kit::await(alice->actAs(two));
    EXPECT_EQ(alice->profileId(), two);
    // This has to be the last call before the header check, which looks at the most recent request
    // the proxy recorded.
    const DiscoverMe me = kit::await(alice->me());
    EXPECT_EQ(me.profile->handle, "alice_two");
    EXPECT_EQ(alice->actingHandle(), QString("alice_two"));
    EXPECT_EQ(proxy->requests().last().header("x-varnok-profile"), two.toUtf8());
    PublishPhotos post;
    post.audience = "everyone";
    post.category = "art";
    post.cover = kit::reelJpeg();
    post.photos = {kit::reelJpeg()};
    const QString second = kit::await(alice->publishPhotos(post));
    const QList<MyReel> hers = kit::await(alice->myReels());
    ASSERT_EQ(hers.size(), 1);
    EXPECT_EQ(hers[0].id, second) << "the reel belongs to the acting profile";
    const Json approve = {{"status", "approved"}};
    int status = 0;
    server.dev("POST", "/dev/discover/reels/" + second + "/decision", &approve, &status);
    ASSERT_EQ(status, 204);
    const ProfilePage page = kit::await(alice->profile("alice_two"));
    ASSERT_EQ(page.reels.size(), 1);
    EXPECT_EQ(page.reels[0].id, second);
    // The main profile's page stays empty, so the reel was not filed under both profiles of the
    // account.
    EXPECT_TRUE(kit::await(alice->profile("alice_one")).reels.isEmpty());

    // Armed for one request only: the first me() is refused with not_your_profile, and the
    // client's second attempt reaches the real route.
    ASSERT_TRUE(server.fault({{"route", "GET /discover/v1/me"},
                              {"times", 1},
                              {"status", 403},
                              {"body", {{"error", "not_your_profile"}}}}));
    // The spy and the callback are set up after actAs, so they see just the change caused by the
    // fallback.
    QSignalSpy changed(alice.get(), &DiscoverApi::actingProfileChanged);
    bool told = false;
    // An empty id stands for the main profile, so told becomes true only when the client reports
    // that it went back there.
    alice->onProfileChanged = [&](std::optional<QString> id) { told = !id; };
    // Clearing the record makes index 0 the refused request and index 1 the repeated one.
    proxy->clearRequests();
    const DiscoverMe fallback = kit::await(alice->me());
    EXPECT_EQ(fallback.profile->handle, "alice_one");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(told);
    ASSERT_EQ(proxy->requests().size(), 2);
    // The repeat carries no profile header, which is how the server comes to answer for the main
    // profile.
    EXPECT_FALSE(proxy->requests()[1].header("x-varnok-profile"));
}

// Each block arms a fault for one route and at once makes the call that should meet it. Keep the
// pairs together: a fault left unused would hit a later call to the same route.
TEST_F(DiscoverRoad, ServerRefusalsReachTheCallerAsTheirErrors) {
    auto alice = client("+15556000021");
    kit::await(alice->saveProfile({"", "Alice", "alice_err"}));
    // rule goes to the server; status and code are what the ApiError must then carry. A status of
    // 0 means that no HTTP answer came. The drop is armed twice so that a client which sends the
    // request again after a lost connection still ends in the network error.
    struct Row {
        const char* name;
        Json rule;
        int status;
        const char* code;
    } rows[] = {
        {"rate limit",
         {{"route", "GET /discover/v1/me"},
          {"times", 1},
          {"status", 429},
          {"headers", {{"Retry-After", "120"}}}},
         429,
         "retry_later"},
        {"dropped twice",
         {{"route", "GET /discover/v1/me"}, {"times", 2}, {"drop", true}},
         0,
         "network"},
        {"an empty 500",
         {{"route", "GET /discover/v1/me"}, {"times", 1}, {"status", 500}, {"raw_body", ""}},
         500,
         "unexpected"},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(server.fault(row.rule)) << row.name;
        try {
            kit::await(alice->me());
            // Reached only if the call returns instead of throwing. The failure isn't fatal, so
            // the remaining rows still run.
            ADD_FAILURE() << row.name;
        } catch (const ApiError& e) {
            EXPECT_EQ(e.status(), row.status) << row.name;
            EXPECT_EQ(e.error().toStdString(), std::string(row.code)) << row.name;
            // Only this row sends Retry-After, and its "120" must come out as 120 seconds.
            if (row.status == 429) {
                EXPECT_EQ(e.wait(), std::chrono::seconds(120));
            }
        }
    }
    // HTTP allows a date in Retry-After as well as a number of seconds. The refusal must still
    // arrive as a 429, only with no wait attached.
    ASSERT_TRUE(server.fault({{"route", "GET /discover/v1/me"},
                              {"times", 1},
                              {"status", 429},
                              {"headers", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}}}));
    try {
        kit::await(alice->me());
        ADD_FAILURE() << "a 429 with a date";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 429);
        EXPECT_FALSE(e.wait()) << "a date gives no wait";
    }

    ASSERT_TRUE(server.fault({{"route", "POST /discover/v1/gifts"},
                              {"times", 1},
                              {"status", 402},
                              {"body", {{"error", "not_enough_coins"}}}}));
    // The live id belongs to no stream; the armed 402 decides the result, and its code turns into
    // an exception type of its own.
    EXPECT_THROW(kit::await(alice->sendGift("rose", QStringLiteral("any-live"))), NotEnoughCoins);

    // A row with a state expects a normal reply, so a 202 or a 404 is not an error here. A row
    // without one expects an ApiError, and only then are status and code compared.
    struct Captions {
        const char* name;
        Json rule;
        std::optional<CaptionsState> state;
        int status;
        const char* code;
    } captions[] = {
        {"being made", {{"status", 202}, {"raw_body", ""}}, CaptionsState::pending, 0, ""},
        {"none", {{"status", 404}, {"body", {{"error", "not_found"}}}}, CaptionsState::none, 0, ""},
        {"busy", {{"status", 500}, {"body", {{"error", "busy"}}}}, std::nullopt, 500, "busy"},
    };
    for (const Captions& row : captions) {
        // The rows are const, so each rule is copied before the route and count they share are
        // added.
        Json rule = row.rule;
        rule["route"] = "GET /discover/v1/reels/{id}/captions";
        rule["times"] = 1;
        ASSERT_TRUE(server.fault(rule)) << row.name;
        try {
            const CaptionsReply reply = kit::await(alice->captions("any"));
            // If a reply comes where an error was due, this ends the test before the next line
            // would read an empty optional.
            ASSERT_TRUE(row.state) << row.name;
            EXPECT_EQ(reply.state, *row.state) << row.name;
            EXPECT_TRUE(reply.vtt.isEmpty()) << row.name;
        } catch (const ApiError& e) {
            // The opposite case: an error is right only for a row that names no state.
            EXPECT_FALSE(row.state) << row.name;
            EXPECT_EQ(e.status(), row.status) << row.name;
            EXPECT_EQ(e.error().toStdString(), std::string(row.code)) << row.name;
        }
    }

    // A held answer past the client's own time-out is a network failure.
    DiscoverTimeouts quick;
    // One second against an answer held for 2.5 leaves a wide gap, so the client gives up first
    // even on a slow machine.
    quick.json = std::chrono::milliseconds(1000);
    const Json session = server.phoneSession(server.fixtureAccount("+15556000022"));
    // The time-outs are passed at construction, so this part needs a client of its own and can't
    // reuse alice.
    DiscoverApi impatient(proxy->url() + "/discover",
                          fixed(QString::fromStdString(session.value("access_token", ""))), {},
                          quick);
    ASSERT_TRUE(server.fault({{"route", "GET /discover/v1/me"}, {"times", 1}, {"delay_ms", 2500}}));
    try {
        kit::await(impatient.me());
        ADD_FAILURE() << "a delay past the time-out";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 0);
        EXPECT_EQ(e.error(), "network");
    }
    ASSERT_TRUE(server.fault({{"route", "POST /discover/v1/reels/{id}/comments"},
                              {"times", 1},
                              {"status", 422},
                              {"body", {{"error", "comment_refused"}, {"rules", {"R2.3", 3}}}}}));
    try {
        kit::await(alice->addComment("any", "text"));
        ADD_FAILURE();
    } catch (const CommentRefused& e) {
        // The number 3 in the server's list arrives as the text "3": the rules are read leniently,
        // not refused for their type.
        EXPECT_EQ(e.rules(), QStringList({"R2.3", "3"}));
    }
    // A captive portal's page on a 200 reads as an empty answer: the like count is 0.
    ASSERT_TRUE(server.fault({{"route", "POST /discover/v1/reels/{id}/like"},
                              {"times", 1},
                              {"status", 200},
                              {"raw_body", "PGh0bWw+PC9odG1sPg=="},
                              {"content_type", "text/html"}}));
    EXPECT_EQ(kit::await(alice->like("any", true)), 0);
}

TEST_F(DiscoverRoad, FollowRequestsFiltersRulesAndListsReadThroughTheClient) {
    auto alice = client("+15556000031");
    auto bob = client("+15556000032");
    kit::await(alice->saveProfile({"", "Alice Quiet", "alice_soc"}));
    kit::await(bob->saveProfile({"", "Bob", "bob_soc"}));
    // This must come before Bob's follow; it is what turns the follow into a request that waits
    // for Alice.
    kit::await(alice->setPrivate(true));
    EXPECT_TRUE(kit::await(bob->follow("alice_soc", true))) << "a request, not a follow";
    // While the request is unanswered Bob gets a locked list. The same call after her consent
    // gives the list itself.
    EXPECT_TRUE(kit::await(bob->followList("alice_soc", true)).locked);

    const QList<FollowRequest> requests = kit::await(alice->followRequests());
    ASSERT_EQ(requests.size(), 1);
    ASSERT_TRUE(requests[0].requester);
    EXPECT_EQ(requests[0].requester->handle, "bob_soc");
    // Accepting turns the request into a follow, which is why the next call finds Bob among the
    // followers.
    kit::await(alice->answerRequest(requests[0].id, true));
    const FollowList followers = kit::await(bob->followList("alice_soc", true));
    EXPECT_FALSE(followers.locked);
    ASSERT_EQ(followers.people.size(), 1);
    // mine marks the caller's own entry: Bob asks, and Bob is the one follower.
    EXPECT_TRUE(followers.people[0].mine);
    EXPECT_EQ(followers.people[0].profile.handle, "bob_soc");

    // The first two values are minutes of the day: 540 / 60 is 9 and 1020 / 60 is 17, and whole
    // hours are shown without minutes.
    const auto hours = kit::await(alice->setCallHours(540, 1020, 60));
    ASSERT_TRUE(hours);
    EXPECT_EQ(hours->label(), QStringLiteral("9\u201317"));
    // Passing no start time removes the hours, and the answer is then empty.
    EXPECT_FALSE(kit::await(alice->setCallHours(std::nullopt, 0, 0)));

    // Words come back trimmed, in lower case and without repeats: " Rude " and "rude" become one
    // entry, and the order of first appearance stays. The next call shows that the server stored
    // this form.
    EXPECT_EQ(kit::await(alice->setCommentFilter({" Rude ", "rude", "Spam"})),
              QStringList({"rude", "spam"}));
    EXPECT_EQ(kit::await(alice->commentFilter()), QStringList({"rude", "spam"}));

    const RulesAnswer rules = kit::await(bob->rules("sv"));
    // The counts, codes and titles here are the server's own rule texts, so a change to those has
    // to be followed here.
    ASSERT_EQ(rules.rules.size(), 10);
    EXPECT_EQ(rules.rules[0].code, "R1.1");
    EXPECT_EQ(rules.rules[0].title, QStringLiteral("Våldsbejakande extremism eller terrorism"));
    EXPECT_EQ(rules.greyZones.size(), 3);
    EXPECT_EQ(kit::await(bob->rules("fi")).rules[8].title, "Bullying or harassment")
        << "another language falls back to English";

    // Both accounts turn profile views on before Bob opens the page. The count of 1 is that visit
    // alone; his earlier reads of the follower list don't add to it.
    kit::await(alice->setProfileViews(true));
    kit::await(bob->setProfileViews(true));
    kit::await(bob->profile("alice_soc"));
    const ProfileViews views = kit::await(alice->profileViews());
    EXPECT_EQ(views.today, 1);
    ASSERT_EQ(views.visitors.size(), 1);
    EXPECT_EQ(views.visitors[0].profile.handle, "bob_soc");

    // The name was saved as "Alice Quiet", so this also shows that the search ignores case, and
    // that a private profile can still be found.
    const SearchResult found = kit::await(bob->search("alice quiet", "en"));
    ASSERT_EQ(found.profiles.size(), 1);
    EXPECT_EQ(found.profiles[0].handle, "alice_soc");
    EXPECT_TRUE(kit::await(bob->liked()).reels.isEmpty());
}

TEST_F(DiscoverRoad, LivesGiftsShelvesAndAdsReadThroughTheClient) {
    auto alice = client("+15556000041");
    auto bob = client("+15556000042");
    kit::await(alice->saveProfile({"", "Alice", "alice_live"}));
    kit::await(bob->saveProfile({"", "Bob", "bob_live"}));
    int status = 0;
    const Json approve = {{"handle", "alice_live"}, {"decision", "approved"}};
    // Going live needs an approval, given here through the dev route. Bob gets none, and his
    // status names "followers" as the reason.
    server.dev("POST", "/dev/discover/live/applications", &approve, &status);
    ASSERT_EQ(status, 204);

    EXPECT_TRUE(kit::await(alice->liveStatus()).canGoLive);
    EXPECT_EQ(kit::await(bob->liveStatus()).reason, "followers");
    const LiveStream started = kit::await(alice->startLive("Morning coffee"));
    ASSERT_TRUE(started.url);
    // The address ends in the stream's id, so it can be tied to this very stream.
    EXPECT_TRUE(started.url->endsWith("/" + started.id));
    const QList<LiveStream> now = kit::await(bob->liveNow());
    ASSERT_EQ(now.size(), 1);
    EXPECT_EQ(now[0].host.handle, "alice_live");
    const LiveStream joined = kit::await(bob->joinLive(started.id));
    EXPECT_TRUE(joined.token);
    EXPECT_EQ(kit::await(bob->heartLive(started.id)), 1);

    // The dev wallet route takes an account id, not a handle, so the id is read from Bob's own
    // profile page first.
    const QString bobAccount = kit::await(bob->profile("bob_live")).accountId.value_or("");
    const Json coins = {{"account_id", bobAccount.toStdString()}, {"coins", 200}};
    server.dev("POST", "/dev/discover/wallet", &coins, &status);
    ASSERT_EQ(status, 204);
    EXPECT_THROW(kit::await(bob->sendGift("lion", started.id)), NotEnoughCoins)
        << "a lion costs 1,000 of his 200 coins";
    // This follows the refused lion on purpose: the cake can be paid for only if the failed gift
    // left his coins in place.
    EXPECT_EQ(kit::await(bob->sendGift("cake", started.id)), 100);
    const WalletInfo wallet = kit::await(alice->wallet());
    // The cake is the only gift that went through, so the 50.0 comes from it alone.
    EXPECT_DOUBLE_EQ(wallet.earned, 50.0);
    // Seven entries although one gift was received: this is not the list of gifts Alice got, which
    // giftsReceived returns.
    EXPECT_EQ(wallet.gifts.size(), 7);
    const QList<GiftReceived> gifts = kit::await(alice->giftsReceived());
    ASSERT_EQ(gifts.size(), 1);
    EXPECT_EQ(gifts[0].from, "bob_live");
    EXPECT_FALSE(kit::await(bob->reportLive(started.id, "R2.3")));
    kit::await(alice->endLive(started.id));
    EXPECT_TRUE(kit::await(bob->liveNow()).isEmpty());

    const Time tomorrow = SystemClock().now() + std::chrono::hours(24);
    const ScheduledLive announced = kit::await(alice->scheduleLive("Chat", tomorrow));
    // Set before the list is read, so that the reminder count below is 1.
    EXPECT_TRUE(kit::await(bob->remindLive(announced.id, true)).reminded);
    const QList<ScheduledLive> scheduled = kit::await(bob->scheduledOf("alice_live"));
    ASSERT_EQ(scheduled.size(), 1);
    EXPECT_EQ(scheduled[0].reminders, 1);
    // Dividing by 1000 compares whole milliseconds, so the test doesn't depend on the microsecond
    // digits surviving the trip.
    EXPECT_EQ(scheduled[0].startsAt.micros / 1000, tomorrow.micros / 1000);

    PublishPhotos post;
    post.audience = "everyone";
    post.category = "art";
    post.cover = kit::reelJpeg();
    post.photos = {kit::reelJpeg()};
    // This reel is used twice more: it fills the shelf and it carries the ad.
    const QString reelId = kit::await(alice->publishPhotos(post));
    const Json approved = {{"status", "approved"}};
    server.dev("POST", "/dev/discover/reels/" + reelId + "/decision", &approved, &status);
    const QString shelf = kit::await(alice->addShelf("Best", ShelfVisibility::followers));
    kit::await(alice->setShelfReels(shelf, {reelId}));
    // Bob doesn't follow Alice in this test, so a shelf for followers is left out of his list.
    // Once it is opened to everyone the same call returns it.
    EXPECT_TRUE(kit::await(bob->shelvesOf("alice_live")).isEmpty()) << "for followers only";
    kit::await(alice->editShelf(shelf, "Best", ShelfVisibility::everyone));
    const QList<Shelf> shelves = kit::await(bob->shelvesOf("alice_live"));
    ASSERT_EQ(shelves.size(), 1);
    EXPECT_EQ(shelves[0].count, 1);
    EXPECT_EQ(shelves[0].reels[0].id, reelId);

    const VerificationStatus before = kit::await(alice->verification());
    EXPECT_EQ(before.status, "none");
    // Applying gives a page to continue on, and moves the status from "none" to "pending" without
    // that page being opened.
    const QUrl page = kit::await(alice->applyVerification("person", std::nullopt));
    EXPECT_TRUE(page.path().startsWith("/discover/verify/"));
    EXPECT_EQ(kit::await(alice->verification()).status, "pending");

    const Json ad = {{"reel_id", reelId.toStdString()},
                     {"advertiser_id", "adv-e2e"},
                     {"advertiser_name", "Demo Advertiser"},
                     {"button", "website"},
                     {"url", "https://example.com/"}};
    server.dev("POST", "/dev/discover/ads", &ad, &status);
    ASSERT_EQ(status, 201);
    // The words match nothing that was published, so the card comes from the ad and not from a
    // search hit.
    const SearchResult found = kit::await(bob->search("nothing like this", "en"));
    ASSERT_TRUE(found.sponsored);
    ASSERT_TRUE(found.sponsored->ad);
    // Built on Bob's client, so impressions and blocks count as his; bob has to stay alive while
    // ads is in use.
    DiscoverAds ads(*bob);
    const AdWhy why = kit::await(ads.whyAd(*found.sponsored->ad, "en"));
    EXPECT_EQ(why.advertiser, "Demo Advertiser");
    kit::await(ads.adImpression(found.sponsored->ad->id));
    // The block is made by advertiser id, while the list read back shows the name given when the
    // ad was created.
    kit::await(ads.blockAdvertiser("adv-e2e", true));
    const QList<BlockedAdvertiser> blocked = kit::await(ads.blockedAdvertisers());
    ASSERT_EQ(blocked.size(), 1);
    EXPECT_EQ(blocked[0].name, "Demo Advertiser");
    // The same search as before now brings no card, because the one ad belongs to the blocked
    // advertiser.
    EXPECT_FALSE(kit::await(bob->search("nothing like this", "en")).sponsored);
}

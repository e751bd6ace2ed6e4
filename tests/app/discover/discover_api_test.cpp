// The Discover client over a recording proxy that answers by rules: addresses, headers, the
// acting profile, refusals and publishing.
#include "api/api_error.h"
#include "api/api_path.h"
#include "discover/discover_ads.h"
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/recording_proxy.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kit::ProxyAnswer;
using kit::RecordingProxy;

DiscoverTimeouts quick() {
    return {200ms, 200ms, 200ms, 200ms};
}

struct Tokens {
    int asked = 0;
    bool none = false;
    DiscoverApi::TokenSource source() {
        return [this]() -> QCoro::Task<std::optional<QString>> {
            ++asked;
            if (none)
                co_return std::nullopt;
            co_return QStringLiteral("tok-%1").arg(asked);
        };
    }
};

template <typename T> std::optional<ApiError> failure(QCoro::Task<T> task) {
    try {
        kit::await(std::move(task));
    } catch (const ApiError& e) {
        return e;
    }
    return std::nullopt;
}

struct DiscoverClient : ::testing::Test {
    RecordingProxy proxy;
    Tokens tokens;
    std::unique_ptr<DiscoverApi> api;

    DiscoverClient() {
        proxy.answer(RecordingProxy::any(), ProxyAnswer{200, "{}", {}});
        api = std::make_unique<DiscoverApi>(proxy.url() + "/discover", tokens.source(), nullptr,
                                            quick());
    }
    void answer(const QByteArray& prefix, int status, const QByteArray& body,
                QList<QPair<QByteArray, QByteArray>> headers = {}) {
        proxy.answer(RecordingProxy::targetStartsWith("/discover" + prefix),
                     ProxyAnswer{status, body, headers});
    }
    kit::RecordedRequest last() const { return proxy.requests().last(); }
};

} // namespace

// A page may let go of its client while a request is out (a shell retired at sign-out): the
// answer then ends the request without touching the client.
TEST_F(DiscoverClient, AnAnswerAfterTheClientIsGoneEndsItsRequestAlone) {
    answer("/v1/feed", 400, R"({"error":"bad","rules":["spam"]})");
    proxy.delay(RecordingProxy::targetStartsWith("/discover/v1/feed"), 100ms);
    bool refused = false;
    auto body = [](DiscoverApi* client, bool* out) -> QCoro::Task<void> {
        try {
            auto asking = client->feed();
            co_await std::move(asking);
        } catch (const DiscoverError&) {
            *out = true;
        }
    };
    auto task = body(api.get(), &refused);
    ASSERT_TRUE(kit::eventually([&] { return proxy.requests().size() == 1; }));
    api.reset();
    EXPECT_TRUE(kit::eventually([&] { return refused; }));
}

TEST_F(DiscoverClient, UrlForKeepsTheBasePathOnceAndTakesOnlyTheFirstQuery) {
    DiscoverApi slash("https://media.example/discover/", tokens.source());
    struct Row {
        const char* path;
        const char* url;
    } rows[] = {
        {"/v1/feed?offset=0&tab=foryou",
         "https://media.example/discover/v1/feed?offset=0&tab=foryou"},
        {"/v1/me", "https://media.example/discover/v1/me"},
        {"/v1/a?b=1?c=2", "https://media.example/discover/v1/a?b=1"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(slash.urlFor(row.path).toString(QUrl::FullyEncoded).toStdString(), row.url);
}

TEST_F(DiscoverClient, HeadersCarryTheTokenATypeOnlyWithABodyAndTheProfileOnlyForAnother) {
    kit::await(api->like("r1", true));
    kit::RecordedRequest like = last();
    EXPECT_EQ(like.header("authorization"), QByteArray("Bearer tok-1"));
    EXPECT_FALSE(like.header("content-type")) << "a like has no body";
    EXPECT_FALSE(like.header("x-varnok-profile"));
    EXPECT_EQ(like.target, "/discover/v1/reels/r1/like");

    kit::await(api->report("r1", "spam"));
    EXPECT_EQ(last().header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(last().body, R"({"reason":"spam"})");

    answer("/v1/me/profiles", 200, R"({"profiles":[{"id":"main"},{"id":"p2"}]})");
    kit::await(api->myProfiles());
    EXPECT_EQ(api->mainProfileId(), QString("main"));
    api->setProfile(QString("p2"));
    kit::await(api->feed());
    EXPECT_EQ(last().header("x-varnok-profile"), QByteArray("p2"));
    std::optional<QString> told = QString("unset");
    api->onProfileChanged = [&](std::optional<QString> id) { told = id; };
    api->setProfile(QString("main"));
    EXPECT_EQ(api->profileId(), std::nullopt) << "the main profile is no acting profile";
    EXPECT_EQ(told, std::nullopt);
    kit::await(api->feed());
    EXPECT_FALSE(last().header("x-varnok-profile"));
}

TEST_F(DiscoverClient, WithoutATokenNothingIsSent) {
    tokens.none = true;
    const auto e = failure(api->feed());
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isUnauthorized());
    EXPECT_TRUE(proxy.requests().isEmpty());
}

TEST_F(DiscoverClient, ANotYourProfileRefusalDropsTheProfileAndRepeatsOnlyAGet) {
    answer("/v1/me", 403, R"({"error":"not_your_profile"})");
    answer("/v1/me/profiles", 200, R"({"profiles":[{"id":"main"}]})");
    // The repeat goes without the header and gets an answer.
    proxy.answer(
        [](const kit::RecordedRequest& r) {
            return r.target == "/discover/v1/me" && !r.header("x-varnok-profile");
        },
        ProxyAnswer{200, R"({"profile":{"handle":"main_h"}})", {}});
    api->restoreProfile(QString("p2"));
    QSignalSpy changed(api.get(), &DiscoverApi::actingProfileChanged);
    int told = 0;
    api->onProfileChanged = [&](std::optional<QString> id) {
        ++told;
        EXPECT_EQ(id, std::nullopt);
    };
    const DiscoverMe me = kit::await(api->me());
    EXPECT_EQ(me.profile->handle, "main_h");
    EXPECT_EQ(api->profileId(), std::nullopt);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(told, 1);
    ASSERT_EQ(proxy.requests().size(), 2);
    EXPECT_EQ(proxy.requests()[1].header("authorization"), QByteArray("Bearer tok-2"))
        << "a fresh token";

    proxy.clearRequests();
    answer("/v1/reels/r1/like", 403, R"({"error":"not_your_profile"})");
    api->restoreProfile(QString("p3"));
    const auto e = failure(api->like("r1", true));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->error(), "not_your_profile");
    EXPECT_EQ(proxy.requests().size(), 1) << "a POST is never repeated";
    EXPECT_EQ(api->profileId(), std::nullopt);

    proxy.clearRequests();
    const auto asMain = failure(api->like("r1", true));
    ASSERT_TRUE(asMain);
    EXPECT_EQ(asMain->status(), 403) << "raised unchanged as the main profile";
}

TEST_F(DiscoverClient, ASwitchWhileARequestTravelsKeepsTheNewerChoice) {
    answer("/v1/me", 403, R"({"error":"not_your_profile"})");
    proxy.answer(
        [](const kit::RecordedRequest& r) {
            return r.target == "/discover/v1/me" && r.header("x-varnok-profile") == "p3";
        },
        ProxyAnswer{200, R"({"profile":{"handle":"three"}})", {}});
    api->restoreProfile(QString("p2"));
    auto asking = api->me(); // in flight as p2
    api->restoreProfile(QString("p3"));
    kit::await(std::move(asking));
    EXPECT_EQ(api->profileId(), QString("p3")) << "not dropped: it is no longer the one sent";
    ASSERT_EQ(proxy.requests().size(), 2);
    EXPECT_EQ(proxy.requests()[1].header("x-varnok-profile"), QByteArray("p3"));
    EXPECT_EQ(api->actingHandle(), std::nullopt)
        << "the answer was asked for another profile than the acting one";
}

TEST_F(DiscoverClient, ActingProfileStateFollowsSetRestoreAndForProfile) {
    std::vector<std::optional<QString>> told;
    api->onProfileChanged = [&](std::optional<QString> id) { told.push_back(id); };
    api->restoreProfile(QString("p1"));
    EXPECT_EQ(api->profileId(), QString("p1"));
    EXPECT_TRUE(told.empty()) << "a restore tells no one";
    api->setProfile(QString("p1"));
    EXPECT_EQ(told.size(), 1u) << "told even when nothing changed";
    api->restoreProfile(QString("p9"));
    EXPECT_EQ(api->profileId(), QString("p1")) << "an explicit choice wins over the stored one";

    answer("/v1/me", 200, R"({"profile":{"handle":"one"}})");
    kit::await(api->me());
    EXPECT_EQ(api->actingHandle(), QString("one"));
    api->countryLookup = []() -> QCoro::Task<std::optional<QString>> { co_return QString("se"); };
    const auto other = api->forProfile(QString("p5"));
    EXPECT_EQ(other->profileId(), QString("p5"));
    EXPECT_EQ(other->actingHandle(), std::nullopt);
    EXPECT_TRUE(other->lastRules().isEmpty());
    EXPECT_TRUE(other->countryLookup);
    EXPECT_FALSE(other->onProfileChanged);
    other->restoreProfile(QString("p6"));
    EXPECT_EQ(other->profileId(), QString("p6")) << "its explicit flag starts false";

    // actAs goes ahead after a failed profiles request.
    answer("/v1/me/profiles", 500, "");
    kit::await(api->actAs("p7"));
    EXPECT_EQ(api->profileId(), QString("p7"));
}

TEST_F(DiscoverClient, RefusalsCarryStatusCodeWaitAndRules) {
    struct Row {
        const char* name;
        int status;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        const char* code;
        std::optional<int> wait;
    } rows[] = {
        {"wait in seconds",
         429,
         R"({"error":"slow_down"})",
         {{"Retry-After", "120"}},
         "slow_down",
         120},
        {"wait as a date",
         429,
         "{}",
         {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}},
         "unexpected",
         std::nullopt},
        {"empty 500", 500, "", {}, "unexpected", std::nullopt},
        {"a list as the body", 429, "[1]", {}, "unexpected", std::nullopt},
        {"html", 502, "<html>down</html>", {}, "unexpected", std::nullopt},
    };
    for (const Row& row : rows) {
        answer("/v1/feed", row.status, row.body, row.headers);
        const auto e = failure(api->feed());
        ASSERT_TRUE(e) << row.name;
        EXPECT_EQ(e->status(), row.status) << row.name;
        EXPECT_EQ(e->error(), row.code) << row.name;
        EXPECT_EQ(e->wait() ? std::optional<int>(e->wait()->count()) : std::nullopt, row.wait)
            << row.name;
    }
    answer("/v1/feed", 400, R"({"error":"bad","rules":["spam",3]})");
    try {
        kit::await(api->feed());
        ADD_FAILURE();
    } catch (const DiscoverError& e) {
        EXPECT_EQ(e.rules(), QStringList({"spam", "3"}));
    }
    EXPECT_EQ(api->lastRules(), QStringList({"spam", "3"}));

    answer("/v1/feed", 200, "[1]");
    EXPECT_THROW(kit::await(api->feed()), JsonFormatError) << "an accepted answer is an object";
    answer("/v1/reels/r/like", 200, "<html>portal</html>");
    EXPECT_EQ(kit::await(api->like("r", true)), 0) << "a captive portal reads as {}";
}

TEST_F(DiscoverClient, ConcurrentRefusedCommentsEachKeepTheirOwnRules) {
    RecordingProxy front(proxy.port());
    DiscoverApi slow(front.url() + "/discover", tokens.source(), nullptr, {2s, 2s, 2s, 2s});
    answer("/v1/reels/a/comments", 422, R"({"error":"comment_refused","rules":["R2.3",3]})");
    answer("/v1/reels/b/comments", 422, R"({"error":"comment_refused","rules":["R1.1"]})");
    front.delay(RecordingProxy::targetStartsWith("/discover/v1/reels/a"), 300ms);
    auto first = slow.addComment("a", "x");
    auto second = slow.addComment("b", "y");
    const auto rulesOf = [](QCoro::Task<ReelComment> t) {
        try {
            kit::await(std::move(t));
        } catch (const CommentRefused& e) {
            return e.rules();
        }
        return QStringList{"no refusal"};
    };
    EXPECT_EQ(rulesOf(std::move(second)), QStringList{"R1.1"});
    EXPECT_EQ(rulesOf(std::move(first)), QStringList({"R2.3", "3"}));
    EXPECT_EQ(slow.lastRules(), QStringList({"R2.3", "3"})) << "the last answer's";
}

TEST_F(DiscoverClient, ATrickleBeyondTheTimeOutIsANetworkFailure) {
    RecordingProxy front(proxy.port());
    DiscoverApi slow(front.url() + "/discover", tokens.source(), nullptr, quick());
    answer("/v1/feed", 200, QByteArray(R"({"reels":[]})") + QByteArray(200, ' '));
    front.trickle(RecordingProxy::any(), 20ms);
    const auto e = failure(slow.feed());
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isNetwork());
}

TEST_F(DiscoverClient, IdsTravelAsOneEncodedSegment) {
    struct Row {
        const char* id;
        const char* target;
    } rows[] = {
        {"a/b?c", "/discover/v1/reels/a%2Fb%3Fc"},
        {"a b", "/discover/v1/reels/a%20b"},
        {"\xC3\xA9", "/discover/v1/reels/%C3%A9"},
        {"!'()*", "/discover/v1/reels/!'()*"},
    };
    for (const Row& row : rows) {
        kit::await(api->deleteReel(QString::fromUtf8(row.id)));
        EXPECT_EQ(last().target, row.target) << row.id;
    }
    proxy.clearRequests();
    for (const char* id : {"..", "."})
        EXPECT_THROW(kit::await(api->deleteReel(id)), DotSegmentId);
    EXPECT_TRUE(proxy.requests().isEmpty());
}

TEST_F(DiscoverClient, TextKeepsTheRawBytesAndNeverFailsForAStatus) {
    answer("/v1/export", 503, QByteArray("a,b\n\xFF", 5));
    const TextReply reply = kit::await(api->text(ApiPath("/v1/export")));
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.raw, QByteArray("a,b\n\xFF", 5));
    EXPECT_EQ(reply.body, QString::fromUtf8("a,b\n\xEF\xBF\xBD"));
    EXPECT_EQ(DiscoverApi::errorCode(R"({"error":"busy"})"), "busy");
    EXPECT_EQ(DiscoverApi::errorCode("[1]"), "unexpected");
}

TEST_F(DiscoverClient, TheAdsQueryCachesAValidCountryAndAsksAgainOtherwise) {
    QStringList answers = {"usa", "se"};
    int asked = 0;
    api->countryLookup = [&]() -> QCoro::Task<std::optional<QString>> {
        co_return answers.value(asked++);
    };
    EXPECT_EQ(kit::await(api->adsQuery("sv")), "&ads=1&lang=sv");
    EXPECT_EQ(kit::await(api->adsQuery("sv")), "&ads=1&country=SE&lang=sv");
    EXPECT_EQ(kit::await(api->adsQuery("pt-BR")), "&ads=1&country=SE&lang=en");
    EXPECT_EQ(asked, 2);

    kit::await(api->feed({0, FeedTab::forYou, QString("de")}));
    EXPECT_EQ(last().target, "/discover/v1/feed?offset=0&tab=foryou&ads=1&country=SE&lang=de");
    kit::await(api->feed({20, FeedTab::following, QString("de")}));
    EXPECT_EQ(last().target, "/discover/v1/feed?offset=20&tab=following");
    kit::await(api->feed({0, FeedTab::forYou, std::nullopt}));
    EXPECT_EQ(last().target, "/discover/v1/feed?offset=0&tab=foryou");
    kit::await(api->search("cats & dogs", "sv"));
    EXPECT_EQ(last().target, "/discover/v1/search?q=cats+%26+dogs&ads=1&country=SE&lang=sv");
}

TEST_F(DiscoverClient, OperationsSendTheirBodiesAndReadTheirAnswers) {
    kit::await(api->setReelChoices("r", {std::nullopt, true}));
    EXPECT_EQ(last().body, R"({"likes_off":true})");
    kit::await(api->setReelChoices("r", {}));
    EXPECT_EQ(last().body, "{}");
    kit::await(api->follow("al", false, QString("r1")));
    EXPECT_TRUE(last().body.isEmpty()) << "an unfollow has no body";
    EXPECT_EQ(last().method, "DELETE");
    kit::await(api->follow("al", true, QString("r1")));
    EXPECT_EQ(last().body, R"({"from_reel":"r1"})");
    kit::await(api->setCallHours(std::nullopt, 0, 0));
    EXPECT_EQ(last().body, R"({"off":true})");
    EXPECT_EQ(kit::await(api->setCommentFilter({"a", "b"})), QStringList({"a", "b"}))
        << "no words in the answer: the sent ones";
    EXPECT_TRUE(kit::await(api->setNotificationsOff({"likes"})).isEmpty());
    kit::await(api->seenNotifications(42));
    EXPECT_EQ(last().body, R"({"up_to":42})");
    kit::await(api->notifications(7));
    EXPECT_EQ(last().target, "/discover/v1/notifications?before=7");

    answer("/v1/reels/r/share", 200, "{}");
    EXPECT_THROW(kit::await(api->share("r", true)), JsonFormatError) << "the link is required";
    answer("/v1/me/profiles", 200, R"({"profiles":[],"max":2.9})");
    EXPECT_EQ(kit::await(api->myProfiles()).max, 2);
    answer("/v1/me/profiles", 200, R"({"profiles":[{"id":""}]})");
    kit::await(api->myProfiles());
    EXPECT_EQ(api->mainProfileId(), QString("")) << "even an empty first id";
    answer("/v1/reels/c/comments", 422, "{}");
    try {
        kit::await(api->addComment("c", "x"));
        ADD_FAILURE();
    } catch (const CommentRefused& e) {
        EXPECT_TRUE(e.rules().isEmpty());
        EXPECT_EQ(e.status(), 422);
    }
}

TEST_F(DiscoverClient, PublishingSendsTheDescriptionThenEachMediumThenSubmits) {
    answer("/v1/reels", 201, R"({"id":"n1"})");
    PublishVideo reel;
    reel.audience = "friends";
    reel.caption = "Hi";
    reel.category = "music";
    reel.durationMs = 6000;
    reel.expiresInH = 48;
    reel.likesOff = true;
    reel.cover = "jpeg";
    reel.video = "abc";
    reel.overlays = QList<ReelOverlay>(7, ReelOverlay{"t", 0.5, 0.5, 28, 0xFFFFFFFF, 0, 1000});
    reel.schedule = ReelSchedule{"2026-03-01T10:00:00.000Z", "Europe/Stockholm"};
    QList<int> steps;
    reel.onStep = [&](int s) { steps << s; };
    EXPECT_EQ(kit::await(api->publish(reel)), "n1");
    EXPECT_EQ(steps, QList<int>({1, 2, 3}));
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 4);
    const Json description = Json::parse(requests[0].body.toStdString());
    std::vector<std::string> keys;
    for (const auto& [k, v] : description.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"caption", "category", "duration_ms", "size",
                                              "sha256", "likes_off", "audience", "expires_in_h",
                                              "overlays", "publish_at", "time_zone"}));
    EXPECT_EQ(description["sha256"], "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(description["audience"], "everyone");
    EXPECT_EQ(description["expires_in_h"], 0);
    EXPECT_EQ(description["overlays"].size(), 5u);
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].target, "/discover/v1/reels/n1/video");
    EXPECT_EQ(requests[1].header("content-type"), QByteArray("video/mp4"));
    EXPECT_EQ(requests[1].body, "abc");
    EXPECT_EQ(requests[2].target, "/discover/v1/reels/n1/cover");
    EXPECT_EQ(requests[3].target, "/discover/v1/reels/n1/submit");
    EXPECT_FALSE(requests[3].header("content-type"));

    proxy.clearRequests();
    PublishPhotos photos;
    photos.caption = "P";
    photos.category = "art";
    photos.expiresInH = 168;
    photos.photos = {"p0", "p1", "p2"};
    photos.cover = "c";
    kit::await(api->publishPhotos(photos));
    const auto sent = proxy.requests();
    ASSERT_EQ(sent.size(), 6);
    EXPECT_EQ(
        sent[0].body,
        R"({"kind":"photos","photos":3,"caption":"P","category":"art","audience":"everyone","expires_in_h":168})");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sent[1 + i].target, "/discover/v1/reels/n1/photos/" + QByteArray::number(i));
    EXPECT_EQ(sent[4].target, "/discover/v1/reels/n1/cover");
}

TEST_F(DiscoverClient, APublishingFailureStopsAtItsStep) {
    struct Row {
        const char* name;
        QByteArray failing;
        int status;
        QList<int> steps;
        int requests;
    } rows[] = {
        {"no id", "/v1/reels", 201, {}, 1},
        {"the video", "/v1/reels/n1/video", 500, {1}, 2},
        {"the cover", "/v1/reels/n1/cover", 500, {1, 2}, 3},
    };
    for (const Row& row : rows) {
        proxy.clearRules();
        proxy.clearRequests();
        proxy.answer(RecordingProxy::any(), ProxyAnswer{200, "{}", {}});
        answer("/v1/reels", 201, R"({"id":"n1"})");
        answer(row.failing, row.status, row.status == 201 ? "{}" : "");
        PublishVideo reel;
        reel.video = "abc";
        QList<int> steps;
        reel.onStep = [&](int s) { steps << s; };
        EXPECT_ANY_THROW(kit::await(api->publish(reel))) << row.name;
        EXPECT_EQ(steps, row.steps) << row.name;
        EXPECT_EQ(proxy.requests().size(), row.requests) << row.name;
    }
}

TEST_F(DiscoverClient, ARedirectToAnotherOriginIsNotFollowedAndTakesNoToken) {
    RecordingProxy elsewhere;
    elsewhere.answer(RecordingProxy::any(), ProxyAnswer{200, "{}", {}});
    answer("/v1/feed", 307, "", {{"Location", (elsewhere.url() + "/steal").toUtf8()}});
    const auto e = failure(api->feed());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status(), 307);
    EXPECT_EQ(e->error(), "unexpected");
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(DiscoverClient, CreatorOperationsSendTheirBodiesAndMapTheirRefusals) {
    struct Gift {
        std::optional<QString> live, reel;
        const char* body;
    } gifts[] = {
        {std::nullopt, QString("r1"), R"({"gift":"rose","reel_id":"r1"})"},
        {QString("l1"), std::nullopt, R"({"gift":"rose","live_id":"l1"})"},
        {QString("l1"), QString("r1"), R"({"gift":"rose","reel_id":"r1","live_id":"l1"})"},
        {std::nullopt, std::nullopt, R"({"gift":"rose"})"},
    };
    for (const Gift& g : gifts) {
        kit::await(api->sendGift("rose", g.live, g.reel));
        EXPECT_EQ(last().body, g.body);
    }
    answer("/v1/gifts", 402, R"({"error":"not_enough_coins"})");
    try {
        kit::await(api->sendGift("lion", std::nullopt, QString("r1")));
        ADD_FAILURE() << "a wallet that cannot pay";
    } catch (const NotEnoughCoins& e) {
        EXPECT_EQ(e.status(), 402);
    }
    answer("/v1/gifts", 403, R"({"error":"age_restricted"})");
    try {
        kit::await(api->sendGift("rose", std::nullopt, QString("r1")));
        ADD_FAILURE();
    } catch (const NotEnoughCoins&) {
        ADD_FAILURE() << "only 402 means too few coins";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.error(), "age_restricted");
    }

    kit::await(api->scheduleLive("Chat", Time{1767323045678901, false}));
    EXPECT_EQ(last().body, R"({"title":"Chat","starts_at":"2026-01-02T03:04:05.678Z"})")
        << "in UTC with milliseconds";
    kit::await(api->remindLive("s/1", false));
    EXPECT_EQ(last().method, "DELETE");
    EXPECT_EQ(last().target, "/discover/v1/live/scheduled/s%2F1/remind");
    answer("/v1/me/shelves", 201, R"({"id":"s1"})");
    EXPECT_EQ(kit::await(api->addShelf("Trips", ShelfVisibility::onlyMe)), "s1");
    EXPECT_EQ(last().body, R"({"title":"Trips","visibility":"only_me"})");
    kit::await(api->orderShelves({"b", "a"}));
    EXPECT_EQ(last().body, R"({"shelves":["b","a"]})");
    kit::await(api->setShelfReels("s", {"r2"}));
    EXPECT_EQ(last().target, "/discover/v1/me/shelves/s/reels");
    EXPECT_EQ(last().body, R"({"reels":["r2"]})");
    answer("/v1/live", 201, R"({"id":"l9"})");
    const LiveStream started = kit::await(api->startLive("Morning"));
    EXPECT_EQ(started.id, "l9");
    EXPECT_EQ(started.title, "Morning") << "the given title when the answer has none";
    answer("/v1/verification", 200, R"({"url":"not a url ::"})");
    EXPECT_THROW(kit::await(api->applyVerification("person", std::nullopt)), JsonFormatError);

    DiscoverAds ads(*api);
    Ad ad;
    ad.id = "a/1";
    ad.whyToken = "x y&z";
    kit::await(ads.whyAd(ad, "sv"));
    EXPECT_EQ(last().target, "/discover/v1/ads/a%2F1/why?t=x+y%26z&lang=sv");
    kit::await(ads.blockAdvertiser("adv", false));
    EXPECT_EQ(last().method, "DELETE");
    EXPECT_EQ(last().target, "/discover/v1/ads/advertisers/adv/block");
    kit::await(ads.reportAd("a1", "scam"));
    EXPECT_EQ(last().body, R"({"reason":"scam"})");
    kit::await(ads.adImpression("a1"));
    EXPECT_TRUE(last().body.isEmpty());
    EXPECT_FALSE(last().header("content-type")) << "no body, no type";
}

/*
 * Follows reels notices from the Discover service's JSON to what the user is shown. The first
 * tests take the steps singly: the target text, the target for a kind, the grouping and the
 * wording. ReelsCheckTest then runs showNewReelsNotices as a whole, with a proxy answering the
 * pages and a recording service keeping what was raised. A successful check moves a cursor in
 * AppSettings up to the highest notice id it met for the slot, so a second check in the same test
 * depends on the first.
 */
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/recording_notice_service.h"
#include "kit/recording_proxy.h"
#include "l10n/shell/shell_l10n.h"
#include "notices/local_notices.h"
#include "notices/notice_service.h"
#include "notices/reels_notices.h"
#include "platform/clock.h"
#include "settings/app_settings.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using kit::ProxyAnswer;
using kit::RecordingProxy;
using Json = nlohmann::ordered_json;

ReelsNotice reelsNotice(int64_t id, const char* kind, std::optional<QString> actor = {},
                        std::optional<QString> reel = {}) {
    ReelsNotice n;
    n.id = id;
    n.kind = QString::fromLatin1(kind);
    n.at = SystemClock().now();
    if (actor)
        n.actor = PublicProfile{*actor, QString(), QString(), std::nullopt, false};
    n.reelId = std::move(reel);
    return n;
}

TEST(ReelsTargetTest, TheTextFormRoundTripsAndStrangeTextsGiveNothing) {
    // The parts after "reels" are read by position, so an empty one must keep its colon: in
    // "reels:reel:r1::p1:extra" the third is empty and p1 still lands in the acting profile, while
    // the fifth is ignored. An empty kind, as in "reels::x", is refused.
    struct Row {
        QString text;
        std::optional<ReelsTarget> target;
    } rows[] = {
        {"reels:activity", ReelsTarget{"activity", "", "", ""}},
        {"reels:live:L1:host1", ReelsTarget{"live", "L1", "host1", ""}},
        {"reels:live:L1:host1:p1", ReelsTarget{"live", "L1", "host1", "p1"}},
        {"reels:reel:r1::p1:extra", ReelsTarget{"reel", "r1", "", "p1"}},
        {"reels::x", std::nullopt},
        {"chat:0:c", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ReelsTarget::parse(row.text), row.target) << row.text.toStdString();
    // encode leaves off the profile when it is empty, but not the parts before it: a target with a
    // kind alone becomes "reels:activity::", as ReelsCheckTest expects.
    EXPECT_EQ((ReelsTarget{"live", "L1", "host1", ""}).encode(), "reels:live:L1:host1");
    EXPECT_EQ((ReelsTarget{"live", "L1", "host1", "p1"}).encode(), "reels:live:L1:host1:p1");
    const ReelsTarget reel{"reel", "r1", "", ""};
    EXPECT_EQ(reel.forProfile(std::nullopt), reel);
    EXPECT_EQ(reel.forProfile(QStringLiteral("p2")).actingProfile, "p2");
}

TEST(ReelsTargetTest, EachNoticeLeadsWhereItsKindSays) {
    struct Row {
        const char* kind;
        std::optional<QString> reel;
        std::optional<QString> live;
        ReelsTarget target;
    } rows[] = {
        {"live", {}, QStringLiteral("L1"), {"live", "L1", "amy", ""}},
        {"live", {}, QString(), {"activity", "", "", ""}},
        {"like", QStringLiteral("r1"), {}, {"reel", "r1", "", ""}},
        {"gift", QStringLiteral("r1"), {}, {"reel", "r1", "", ""}},
        {"gift", {}, {}, {"wallet", "", "", ""}},
        {"coins_granted", {}, {}, {"wallet", "", "", ""}},
        {"reel_rejected", {}, {}, {"studio", "", "", ""}},
        {"follower", {}, {}, {"profile", "amy", "", ""}},
        {"follow_request", {}, {}, {"requests", "", "", ""}},
        {"mystery", {}, {}, {"activity", "", "", ""}},
    };
    // The actor is amy in each row, so a target holding amy took it from there. A gift leads to
    // its reel when it names one and to the wallet otherwise; an empty live id or an unknown kind
    // falls back to the activity list.
    for (const Row& row : rows) {
        ReelsNotice n = reelsNotice(1, row.kind, QStringLiteral("amy"), row.reel);
        n.liveId = row.live;
        EXPECT_EQ(reelsTargetOf(n), row.target) << row.kind;
    }
}

TEST(ReelsGroupsTest, LikesGroupByReelFollowersTogetherAndActorsCountByHandle) {
    // Ids fall from newest to oldest, and the groups come out in the order of their newest member:
    // 9, 7, 5, 2.
    const QList<ReelsNotice> notices{
        reelsNotice(9, "like", QStringLiteral("amy"), QStringLiteral("r1")),
        reelsNotice(8, "like", QStringLiteral("bo"), QStringLiteral("r1")),
        reelsNotice(7, "follower", QStringLiteral("cy")),
        reelsNotice(6, "like", QStringLiteral("amy"), QStringLiteral("r1")),
        reelsNotice(5, "like", QStringLiteral("di"), QStringLiteral("r2")),
        reelsNotice(4, "follower", QStringLiteral("ed")),
        reelsNotice(3, "like", std::nullopt, QStringLiteral("r1")),
        reelsNotice(2, "comment", QStringLiteral("amy"), QStringLiteral("r1")),
        reelsNotice(1, "like", QStringLiteral("bo"), QStringLiteral("r1")),
    };
    const QList<ReelsNoticeGroup> groups =
        groupReelsNotices(notices, "p2/", QStringLiteral("side"), QStringLiteral("p2"));
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].key, "p2/like:r1");
    EXPECT_EQ(groups[0].notices.size(), 5);
    // The five likes come from amy twice, bo twice and one unknown actor: three actors, less the
    // one named in the text, leaves 2.
    EXPECT_EQ(groups[0].others(), 2); // amy, bo and one without actor
    EXPECT_EQ(groups[1].key, "p2/follower");
    EXPECT_EQ(groups[1].others(), 1);
    EXPECT_EQ(groups[2].key, "p2/like:r2");
    EXPECT_EQ(groups[3].key, "p2/comment:2");
    EXPECT_EQ(groups[3].handle, "side");
    EXPECT_EQ(groups[3].profileId, "p2");
}

TEST(ReelsTextTest, EnglishTextsByKindAndCount) {
    const std::unique_ptr<ShellL10n> en = noticeTexts(QStringLiteral("en"));
    // others counts the actors besides the named one, so 1 reads "1 other" and 4 reads "4 others";
    // coins has its own singular in the same way. coins_granted leaves out the name passed in, and
    // an unknown kind gets a general text.
    struct Row {
        const char* kind;
        int others;
        int64_t coins;
        QString text;
    } rows[] = {
        {"follower", 0, 0, "Amy started following you"},
        {"follower", 1, 0, "Amy and 1 other followed you"},
        {"follower", 4, 0, "Amy and 4 others followed you"},
        {"like", 0, 0, "Amy liked your reel"},
        {"like", 2, 0, "Amy and 2 others liked your reel"},
        {"gift", 0, 1, "Amy sent you a rose (1 coin)"},
        {"gift", 0, 5, "Amy sent you a rose (5 coins)"},
        {"coins_granted", 0, 3, "Varnok gave you 3 coins"},
        {"varnok_gift", 0, 0, "Varnok sent you a rose"},
        {"reel_rejected", 0, 0, "Your reel was not approved. Tap to see why."},
        {"mystery", 0, 0, "Something new in Reels"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(reelsText(*en, row.kind, "Amy", row.others, row.coins, "rose"), row.text)
            << row.kind << " " << row.others;
    ReelsNoticeGroup nameless{"k", {}, {}, {reelsNotice(1, "comment")}};
    EXPECT_EQ(reelsGroupText(*en, nameless), "Someone commented on your reel");
    ReelsNoticeGroup handleOnly{"k", {}, {}, {reelsNotice(1, "comment", QStringLiteral("amy"))}};
    EXPECT_EQ(reelsGroupText(*en, handleOnly), "@amy commented on your reel");
}

Json noticeJson(int64_t id, const char* kind, const char* handle, const char* name,
                std::optional<std::string> reel, Time at, bool seen = false) {
    Json j{{"id", id}, {"kind", kind}, {"at", isoUtc(at).toStdString()}, {"seen", seen}};
    j["actor"] = Json{{"handle", handle}, {"display_name", name}, {"bio", ""}};
    if (reel)
        j["reel_id"] = *reel;
    return j;
}

// The Discover service of one account, answered by the proxy: pages by "before", by profile.
struct ReelsCheckTest : ::testing::Test {
    RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api;
    std::shared_ptr<kit::RecordingNoticeService> service =
        std::make_shared<kit::RecordingNoticeService>();
    std::unique_ptr<LocalNotices> notices;
    AppSettings settings;
    const Time now = SystemClock().now();

    void SetUp() override {
        api = std::make_unique<DiscoverApi>(
            proxy.url() + "/discover",
            []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
        notices = std::make_unique<LocalNotices>(service, QStringLiteral("en"), std::nullopt,
                                                 std::nullopt);
        profiles(Json::array());
    }
    void profiles(const Json& list) {
        proxy.answer(
            RecordingProxy::targetStartsWith("/discover/v1/me/profiles"),
            ProxyAnswer{200, QByteArray::fromStdString(Json{{"profiles", list}}.dump()), {}});
    }
    // The page answered for this profile (none: the main one) and "before" value.
    void page(std::optional<QByteArray> profile, std::optional<int64_t> before, const Json& items,
              int64_t unseen = 0, int status = 200) {
        // The "seen" address shares the prefix of the pages and has to be ruled out. Without a
        // before value the request must not carry one, or the first page would answer for later
        // ones too. Tests call page again for the same request to change the answer, so the newest
        // match has to win.
        proxy.answer(
            [profile, before](const kit::RecordedRequest& r) {
                if (!r.target.startsWith("/discover/v1/notifications") ||
                    r.target.startsWith("/discover/v1/notifications/seen"))
                    return false;
                const bool paged = r.target.contains("before=");
                if (before ? !r.target.contains("before=" + QByteArray::number(*before)) : paged)
                    return false;
                // The main profile is asked for without this header, so an absent header has to
                // equal an empty optional.
                return r.header("X-Varnok-Profile") == profile;
            },
            ProxyAnswer{status,
                        QByteArray::fromStdString(
                            Json{{"notifications", items}, {"unseen", unseen}}.dump()),
                        {}});
    }
    // The result is the unseen number the service reports, not how many notices were raised.
    int64_t show() { return kit::await(showNewReelsNotices(*api, notices.get(), settings, "0")); }
};

TEST_F(ReelsCheckTest, WithoutACursorOldNoticesMoveItButRaiseNothing) {
    // With no cursor stored, these two are too old to raise, being 48 and 30 hours back. The
    // cursor still moves to the highest id, 12, so the next check starts above it.
    page(std::nullopt, std::nullopt,
         Json::array({noticeJson(12, "like", "amy", "Amy", "r1", now - 48h),
                      noticeJson(11, "follower", "bo", "Bo", std::nullopt, now - 30h)}),
         2);
    EXPECT_EQ(show(), 2);
    EXPECT_TRUE(service->shows.isEmpty());
    EXPECT_EQ(settings.reelsShownUpToOf("0"), 12);

    // Newer than the cursor: raised, oldest first; two followers lead to the activity list.
    page(std::nullopt, std::nullopt,
         Json::array({noticeJson(15, "follower", "cy", "Cy", std::nullopt, now - 1h),
                      noticeJson(14, "follower", "di", "Di", std::nullopt, now - 2h),
                      noticeJson(13, "like", "amy", "Amy", "r1", now - 3h, true),
                      noticeJson(12, "like", "amy", "Amy", "r1", now - 48h)}),
         3);
    // Traced by id: 12 is not above the cursor and 13 is seen, while 15 and 14 share the key
    // "follower", so one notice is left, titled after its newest actor, Cy. The cursor still
    // passes all four and stops at 15.
    EXPECT_EQ(show(), 3);
    ASSERT_EQ(service->shows.size(), 1); // the seen like raises nothing
    EXPECT_EQ(service->shows[0].title, "Cy and 1 other followed you");
    EXPECT_EQ(service->shows[0].payload, "reels:activity::");
    EXPECT_EQ(service->shows[0].id, LocalNotices::reelsNoticeId(u"follower"));
    EXPECT_EQ(settings.reelsShownUpToOf("0"), 15);
}

TEST_F(ReelsCheckTest, AFullPageFetchesTheNextAndAShortOneEndsTheSource) {
    // This lies below each id used here, so reaching the cursor cannot be what ends the paging.
    settings.setReelsShownUpTo("0", 1);
    Json full = Json::array();
    // 200 down to 151 makes 50, a full page, and the next is asked for with the lowest id so far,
    // before=151. 150 down to 102 makes 49, which is short.
    for (int64_t id = 200; id > 150; --id)
        full.push_back(noticeJson(id, "comment", "amy", "Amy", "r1", now - 1h));
    Json short_ = Json::array();
    for (int64_t id = 150; id > 101; --id)
        short_.push_back(noticeJson(id, "comment", "amy", "Amy", "r1", now - 1h));
    page(std::nullopt, std::nullopt, full, 99);
    page(std::nullopt, 151, short_);
    // This page must stay unasked; if it were fetched, its comment would raise a hundredth notice.
    page(std::nullopt, 102, Json::array({noticeJson(101, "comment", "amy", "Amy", "r1", now)}));
    EXPECT_EQ(show(), 99);
    EXPECT_EQ(service->shows.size(), 99); // 50 + 49: the short page ended it
    EXPECT_EQ(service->shows.last().title, "Amy commented on your reel");
    EXPECT_EQ(service->shows.last().payload, "reels:reel:r1:");
    EXPECT_EQ(settings.reelsShownUpToOf("0"), 200);
}

TEST_F(ReelsCheckTest, AnotherProfilesNoticesCarryItsHandleAndProfileAndItsFailureDropsOnlyIt) {
    settings.setReelsShownUpTo("0", 1);
    profiles(Json::array({Json{{"id", "main"}, {"handle", "me"}, {"acting", true}},
                          Json{{"id", "p2"}, {"handle", "side"}, {"acting", false}}}));
    page(std::nullopt, std::nullopt,
         Json::array({noticeJson(5, "like", "amy", "Amy", "r1", now - 1h)}), 1);
    page(QByteArray("p2"), std::nullopt,
         Json::array({noticeJson(7, "like", "bo", "Bo", "r9", now - 1h)}));
    EXPECT_EQ(show(), 1);
    ASSERT_EQ(service->shows.size(), 2);
    EXPECT_EQ(service->shows[0].title, "Amy liked your reel"); // older first
    EXPECT_EQ(service->shows[1].title, QStringLiteral("@side \u00b7 Bo liked your reel"));
    // The two colons keep an empty part before p2, so that the tap parses back with p2 as the
    // acting profile.
    EXPECT_EQ(service->shows[1].payload, "reels:reel:r9::p2");
    // The group key carries the profile, so likes on the same reel id under two profiles do not
    // share a notice id.
    EXPECT_EQ(service->shows[1].id, LocalNotices::reelsNoticeId(u"p2/like:r9"));
    // One cursor serves both profiles of the slot and takes the highest id of either, 7 and not 5.
    // The next round therefore needs an id above 7 to raise anything.
    EXPECT_EQ(settings.reelsShownUpToOf("0"), 7);

    // The other profile's pages fail: its notices are left out, the check goes on.
    service->shows.clear();
    page(QByteArray("p2"), std::nullopt, Json::array(), 0, 500);
    page(std::nullopt, std::nullopt,
         Json::array({noticeJson(9, "comment", "amy", "Amy", "r1", now)}), 1);
    EXPECT_EQ(show(), 1);
    ASSERT_EQ(service->shows.size(), 1);
    // The acting profile's failure is the check's.
    page(std::nullopt, std::nullopt, Json::array(), 0, 500);
    EXPECT_ANY_THROW(show());
}

TEST_F(ReelsCheckTest, TheActivityCursorOnlyMovesForwardWhenSeen) {
    proxy.answer(RecordingProxy::targetStartsWith("/discover/v1/notifications/seen"),
                 ProxyAnswer{204, {}, {}});
    AppSettings* s = &settings;
    ReelsActivity activity(
        *api, [s] { return s; }, [] { return nullptr; }, "0");
    settings.setReelsShownUpTo("0", 40);
    // 30 lies below the stored 40, so the cursor stays; moving it back would let notices already
    // handled count as new again.
    kit::await(activity.seen(30));
    EXPECT_EQ(settings.reelsShownUpToOf("0"), 40);
    kit::await(activity.seen(50));
    EXPECT_EQ(settings.reelsShownUpToOf("0"), 50);
    int seenCalls = 0;
    for (const kit::RecordedRequest& r : proxy.requests())
        seenCalls += r.target.startsWith("/discover/v1/notifications/seen") ? 1 : 0;
    // The service hears of both calls, including the one that left the cursor alone.
    EXPECT_EQ(seenCalls, 2);
}

} // namespace

// Sponsored reels: which are gone, the ads language, the impression second of the page and the
// card, and the video only for video ads.
#include "ads_support.h"
#include "discover/ads/ads_memory.h"
#include "discover/ads/sponsored.h"
#include "kit/await.h"
#include "kit/fake_video_player.h"
#include "kit/manual_clock.h"
#include "media/video_player.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ads_support::adsEnglish;
using ads_support::AdsWorld;
using ads_support::sponsoredReel;

namespace {

// The factory is declared before the pool that takes players from it, so it is still there when
// the pool is destroyed. Time moves only when a test advances the clock.
struct SponsoredWorld : AdsWorld {
    kit::ManualClock clock;
    kit::FakePlayerFactory players;
    VideoPlayerPool pool{players.factory()};

    // Counts any POST under the ad routes, so an unexpected one would show up as well.
    int impressions() const { return count("POST", "/v1/ads/"); }
    // Each call makes a new record of the same ad. That matters because the mark for a sent
    // impression sits on the record.
    std::shared_ptr<SharedReel> record(const QString& id = QStringLiteral("r1")) {
        return std::make_shared<SharedReel>(
            sponsoredReel(id, QStringLiteral("ad1"), QStringLiteral("adv1")));
    }
    // Lets the fired timer's report reach the proxy.
    void settle() {
        kit::spin();
        // The condition is never true, so this lets events run for the full 100 ms of real time.
        // Checks that expect no request need that wait, or they would pass before a wrong one
        // could arrive.
        kit::eventually([] { return false; }, 100ms);
    }
};

} // namespace

// Goes through all 16 combinations. A reel that is not sponsored is never gone, even if it carries
// a hidden ad, while a sponsored one without an ad is gone whatever the memory holds.
TEST(SponsoredGone, OnlyASponsoredReelWithoutAnAdOrHiddenOrBlockedIsGone) {
    struct Case {
        bool sponsored, ad, hidden, blocked, gone;
    };
    std::vector<Case> cases;
    for (bool sponsored : {false, true})
        for (bool ad : {false, true})
            for (bool hidden : {false, true})
                for (bool blocked : {false, true})
                    cases.push_back(
                        {sponsored, ad, hidden, blocked, sponsored && (!ad || hidden || blocked)});
    for (const Case& c : cases) {
        AdsMemory memory;
        Reel r = sponsoredReel(QStringLiteral("r"), QStringLiteral("a"), QStringLiteral("v"));
        r.sponsored = c.sponsored;
        if (!c.ad)
            r.ad.reset();
        if (c.hidden)
            memory.hide(QStringLiteral("a"));
        // Called in every case, so half of them unblock an advertiser that was never blocked,
        // which must change nothing.
        memory.block(QStringLiteral("v"), c.blocked);
        EXPECT_EQ(memory.gone(r), c.gone) << c.sponsored << c.ad << c.hidden << c.blocked;
    }
    // Unblocking lets the advertiser's ads pass again.
    AdsMemory memory;
    const Reel r = sponsoredReel(QStringLiteral("r"), QStringLiteral("a"), QStringLiteral("v"));
    memory.block(QStringLiteral("v"), true);
    memory.block(QStringLiteral("v"), false);
    EXPECT_FALSE(memory.gone(r));
}

TEST(SponsoredGone, TheAdsLanguageIsOneOfTheFourteenElseEnglish) {
    // nn and no both become nb, kmr becomes ku, and de-AT loses its region. ckb stays itself and
    // is not merged into ku. An empty locale and one without ads texts, such as zh, give English.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"", "en"},      {"nn", "nb"}, {"no", "nb"},   {"kmr", "ku"},
        {"de-AT", "de"}, {"zh", "en"}, {"ckb", "ckb"},
    };
    for (const auto& [locale, want] : cases)
        EXPECT_EQ(adsLanguage(QString::fromLatin1(locale)), QString::fromLatin1(want)) << locale;
}

TEST(SponsoredPage, AnImpressionGoesOutAfterOneFullCurrentSecondOncePerRecord) {
    SponsoredWorld w;
    auto reel = w.record();
    // The page is current from the start, so its second begins as soon as it is built.
    SponsoredReelPage page(*w.api, reel, true, 52, w.clock, &w.pool, adsEnglish());
    w.clock.advance(999ms);
    w.settle();
    EXPECT_EQ(w.impressions(), 0);
    // Leaving before the second is up cancels the wait; coming back starts a new one.
    page.setCurrent(false);
    // A timer that was still running would have reached 1009 ms by now and sent the impression.
    w.clock.advance(10ms);
    page.setCurrent(true);
    // Together more than two seconds have passed, but the current stretch is only 999 ms long. The
    // next millisecond completes it.
    w.clock.advance(999ms);
    w.settle();
    EXPECT_EQ(w.impressions(), 0);
    w.clock.advance(1ms);
    w.settle();
    EXPECT_EQ(w.impressions(), 1);
    EXPECT_EQ(w.target("POST", "/v1/ads/"), QByteArray("/discover/v1/ads/ad1/impression"));
    // The mark is set on the shared record, not on the page, so it lasts beyond the page.
    EXPECT_TRUE(reel->reel().ad->impressionSent);
    // Paging away and back to the same record sends nothing more.
    page.setCurrent(false);
    page.setCurrent(true);
    // Long enough for another full second, so only the mark keeps a second request back.
    w.clock.advance(2s);
    w.settle();
    EXPECT_EQ(w.impressions(), 1);
    // The same ad in a fresh record (a later page) reports again.
    SponsoredReelPage later(*w.api, w.record(QStringLiteral("r2")), true, 52, w.clock, &w.pool,
                            adsEnglish());
    // The first page is still current and its time runs as well, but its record is already marked.
    // The one new request comes from the new record.
    w.clock.advance(1s);
    w.settle();
    EXPECT_EQ(w.impressions(), 2);
}

// Time before the suspension is not carried over: 500 ms before and 600 ms after make 1100 ms, yet
// nothing goes out. Only 600 and 400 ms after resuming fill the second.
TEST(SponsoredPage, ASuspendedPageHoldsNoSecondAndStartsAfreshOnResume) {
    SponsoredWorld w;
    SponsoredReelPage page(*w.api, w.record(), true, 0, w.clock, &w.pool, adsEnglish());
    w.clock.advance(500ms);
    page.setSuspended(true);
    w.clock.advance(2s);
    w.settle();
    EXPECT_EQ(w.impressions(), 0);
    page.setSuspended(false);
    w.clock.advance(600ms);
    w.settle();
    EXPECT_EQ(w.impressions(), 0);
    w.clock.advance(400ms);
    w.settle();
    EXPECT_EQ(w.impressions(), 1);
}

TEST(SponsoredPage, AFailedImpressionKeepsTheMarkAndADisposedPageSendsNothing) {
    SponsoredWorld w;
    w.on("POST", "/v1/ads/ad1/impression", 500);
    auto reel = w.record();
    {
        SponsoredReelPage page(*w.api, reel, true, 0, w.clock, &w.pool, adsEnglish());
        w.clock.advance(1s);
        w.settle();
    }
    EXPECT_EQ(w.impressions(), 1);
    // The mark stays although the server answered 500, so a failed impression is not sent again
    // for this record.
    EXPECT_TRUE(reel->reel().ad->impressionSent);
    auto other = w.record(QStringLiteral("r2"));
    {
        SponsoredReelPage page(*w.api, other, true, 0, w.clock, &w.pool, adsEnglish());
        // The page is destroyed halfway through its second. The clock lives on, and advancing it
        // past the deadline must not reach the dead page.
        w.clock.advance(500ms);
    }
    w.clock.advance(1s);
    w.settle();
    EXPECT_EQ(w.impressions(), 1);
    // Still unmarked, so a later page on this record could report it.
    EXPECT_FALSE(other->reel().ad->impressionSent);
}

TEST(SponsoredPage, ImageAdsAndPhotoPostsNeverAskForAPlayer) {
    struct Case {
        const char* name;
        const char* media;
        bool photos;
        bool video;
    };
    const std::vector<Case> cases{
        {"video ad", "video", false, true},
        {"image ad", "image", false, false},
        {"photo post", "video", true, false},
    };
    for (const Case& c : cases) {
        SponsoredWorld w;
        // Opening stays pending until the test finishes it, which keeps the spinner in view long
        // enough to check.
        w.players.next = kit::OpenOutcome::hang;
        Reel r = sponsoredReel(QStringLiteral("r"), QStringLiteral("a"), QStringLiteral("v"));
        r.ad->media = QString::fromLatin1(c.media);
        // The media kind is left at video, so this case shows that photos outweigh it.
        if (c.photos)
            r.photoUrls = {QStringLiteral("https://cdn.example/p.jpg")};
        SponsoredReelPage page(*w.api, std::make_shared<SharedReel>(r), true, 0, w.clock, &w.pool,
                               adsEnglish());
        // Checked before any event runs: a page without a video has nothing to wait for and shows
        // no spinner.
        EXPECT_EQ(page.spinnerShown(), c.video) << c.name;
        if (c.video) {
            ASSERT_EQ(w.players.made.size(), 1u);
            w.players.made[0]->finishOpening(true);
            EXPECT_TRUE(kit::eventually([&] { return page.videoReady(); })) << c.name;
        }
        kit::spin();
        // Counted again after events have run, to catch a player that is asked for late.
        EXPECT_EQ(w.players.made.size(), c.video ? 1u : 0u) << c.name;
        EXPECT_EQ(page.videoReady(), c.video) << c.name;
        EXPECT_FALSE(page.spinnerShown()) << c.name;
        // Follows the media kind alone, so the photo post, whose kind is video, is not fitted
        // whole.
        EXPECT_EQ(page.fitWhole(), QByteArray(c.media) == "image") << c.name;
        if (c.photos) {
            EXPECT_EQ(page.picture(), QUrl(QStringLiteral("https://cdn.example/p.jpg")));
        }
    }
}

// Follows one player from the pending open through play and pause until it goes back to the pool.
TEST(SponsoredPage, ATapBeforeTheVideoIsReadyChangesNothingAndCloseGivesThePlayerBack) {
    SponsoredWorld w;
    w.players.next = kit::OpenOutcome::hang;
    SponsoredReelPage page(*w.api, w.record(), true, 0, w.clock, &w.pool, adsEnglish());
    kit::spin();
    // If this tap were remembered, the video would start out paused; the checks below show that it
    // plays by itself once ready.
    page.tap();
    EXPECT_FALSE(page.paused());
    ASSERT_EQ(w.players.made.size(), 1u);
    w.players.made[0]->finishOpening(true);
    kit::spin();
    ASSERT_TRUE(page.videoReady());
    EXPECT_TRUE(w.players.made[0]->playing());
    page.tap();
    EXPECT_TRUE(page.paused());
    EXPECT_FALSE(w.players.made[0]->playing());
    page.tap();
    EXPECT_FALSE(page.paused());
    page.pause();
    EXPECT_TRUE(page.paused());
    // A paused page keeps its player, so it can go on without opening the video again.
    EXPECT_EQ(w.pool.leasedCount(), 1);
    // Leaving the current place gives the player back even while paused. player() is null from
    // then on, so a pointer taken earlier must not be used.
    page.setCurrent(false);
    EXPECT_EQ(w.pool.leasedCount(), 0);
    EXPECT_EQ(page.player(), nullptr);
}

// The action comes at 500 ms, halfway through the card's second. The other 500 ms then complete
// it, and only the untouched card may report.
TEST(SponsoredCard, TheCardReportsAfterItsSecondUnlessHiddenBlockedOrDisposed) {
    struct Case {
        const char* name;
        int action; // 0 none, 1 hide, 2 block, 3 dispose
        int want;
    };
    const std::vector<Case> cases{
        {"stays", 0, 1}, {"hidden", 1, 0}, {"blocked", 2, 0}, {"disposed", 3, 0}};
    for (const Case& c : cases) {
        SponsoredWorld w;
        // Kept on the heap so that the dispose case can destroy it before its second is over.
        auto card = std::make_unique<SponsoredCard>(*w.api, w.record(), w.clock, adsEnglish());
        EXPECT_TRUE(card->shown()) << c.name;
        w.clock.advance(500ms);
        // Goes through the memory of the same client the card was given. The card turns hidden at
        // once, without events having to run.
        if (c.action == 1)
            adsMemory(*w.api).hide(QStringLiteral("ad1"));
        if (c.action == 2)
            adsMemory(*w.api).block(QStringLiteral("adv1"), true);
        if (c.action == 3)
            card.reset();
        if (card) {
            EXPECT_EQ(card->shown(), c.action == 0) << c.name;
        }
        w.clock.advance(500ms);
        w.settle();
        EXPECT_EQ(w.impressions(), c.want) << c.name;
    }
}

// The button kind decides both label and icon.
TEST(SponsoredCard, ACardLabelsItsButtonByKindAndNamesTheAdvertiser) {
    SponsoredWorld w;
    struct Case {
        const char* button;
        const char* label;
        const char* icon;
    };
    const std::vector<Case> cases{{"message", "Message", "comment"},
                                  {"website", "Open website", "open-external"},
                                  {"profile", "Visit profile", "profile"}};
    for (const Case& c : cases) {
        Reel r = sponsoredReel(QStringLiteral("r"), QStringLiteral("a"), QStringLiteral("v"),
                               QString::fromLatin1(c.button));
        SponsoredCard card(*w.api, std::make_shared<SharedReel>(r), w.clock, adsEnglish());
        EXPECT_EQ(card.buttonLabel(), QString::fromLatin1(c.label));
        EXPECT_EQ(card.buttonIcon(), QString::fromLatin1(c.icon));
        EXPECT_EQ(card.advertiserName(), QStringLiteral("Shop Co"));
    }
    Reel nameless = sponsoredReel(QStringLiteral("r"), QStringLiteral("a"), QStringLiteral("v"));
    // With an empty advertiser name the card falls back to the reel author's name, which is Shop
    // and not Shop Co.
    nameless.ad->advertiserName.clear();
    SponsoredCard card(*w.api, std::make_shared<SharedReel>(nameless), w.clock, adsEnglish());
    EXPECT_EQ(card.advertiserName(), QStringLiteral("Shop"));
    EXPECT_EQ(card.sponsoredText(), QStringLiteral("Sponsored"));
}

// Kept as designed: hides and blocks live on the client, so a second client (another account)
// starts with none, and they end with their client.
TEST(SponsoredGone, EachClientKeepsItsOwnHidesAndBlocks) {
    AdsWorld w;
    const Reel reel =
        sponsoredReel(QStringLiteral("r"), QStringLiteral("ad1"), QStringLiteral("v"));
    adsMemory(*w.api).hide(QStringLiteral("ad1"));
    EXPECT_TRUE(adsMemory(*w.api).gone(reel));
    // Uses the same proxy and address as the first client, so only being a separate client can
    // explain the different memory.
    auto other = std::make_unique<DiscoverApi>(
        w.proxy.url() + QStringLiteral("/discover"),
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok2"); });
    EXPECT_FALSE(adsMemory(*other).gone(reel));
    // A QPointer turns null when its object is destroyed, which shows that the memory ends
    // together with its client.
    QPointer<AdsMemory> kept(&adsMemory(*other));
    other.reset();
    EXPECT_TRUE(kept.isNull());
}

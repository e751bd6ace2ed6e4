// Comments, blocked words and ads against the real local server: Alice keeps a word back, Bob
// comments on her reel and one comment waits for her; an ad over her reel reaches Bob's feed,
// counts its impression and tap, and goes once hidden. Error paths come from proxy rules.
#include "api/messaging_records.h"
#include "discover/ads/ad_actions.h"
#include "discover/ads/ads_memory.h"
#include "discover/ads/ads_settings_page.h"
#include "discover/ads/sponsored.h"
#include "discover/comments/blocked_words_screen.h"
#include "discover/comments/comments_panel.h"
#include "discover/discover_api.h"
#include "discover/ui/reel_sheets.h"
#include "discover/ui/shared_reel.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "kit/reel_media_bytes.h"
#include "l10n/ads/ads_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/json.h"
#include "profile/profile_messaging.h"
#include "shell/share_targets.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Plays whole flows between accounts on a server process started for each test. Clients talk
// through a recording proxy, which shows what was sent and can swap an answer for an error, while
// server.dev goes straight to the server to approve reels, create ads and read their counts. A
// test makes its clients, saves profiles, publishes an approved reel and then works with panels,
// ad pages or settings. Sheets that a task raises are answered by answerSheets, and messages to
// the user gather in the fixture's list.
const DiscoverL10n& roadTexts() {
    static const std::unique_ptr<DiscoverL10n> texts =
        lookupDiscoverL10n(Locale(QStringLiteral("en")));
    return *texts;
}

// Built at the first call and kept to the end of the process, so references handed to cards, pages
// and surfaces stay valid.
const AdsL10n& roadAds() {
    static const std::unique_ptr<AdsL10n> texts = lookupAdsL10n(Locale(QStringLiteral("en")));
    return *texts;
}

// Answers each sheet the task raises with `answer` until the task ends.
template <typename Answer>
void answerSheets(ReelSheetHost& sheets, QCoro::Task<void> task, Answer answer) {
    // Shared between this function and the coroutine, so the flag stays valid for whichever of
    // them ends last.
    auto done = std::make_shared<bool>(false);
    // Takes the task and the flag as parameters, not captures: a coroutine copies its parameters
    // into its own frame, while captures would live in the lambda object.
    auto wrap = [](QCoro::Task<void> t, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        co_await std::move(t);
        *flag = true;
    };
    auto running = wrap(std::move(task), done);
    // Each round hands the sheet now showing to the answer and then checks whether the task has
    // ended. The same sheet can be handed over more than once, so an answer may return without
    // acting and wait for a later round. With no sheet up, the answer is not called.
    kit::eventually([&] {
        if (auto* model = qobject_cast<SheetModel*>(sheets.model()))
            answer(*model);
        return *done;
    });
    kit::await(std::move(running));
}

// The sheet host and the message list belong to the fixture because panels and surfaces in the
// tests refer to them. The proxy is declared after the server it forwards to, so it is destroyed
// first.
struct CommentsAdsRoad : ::testing::Test {
    kit::DevServerProcess server;
    std::unique_ptr<kit::RecordingProxy> proxy;
    ReelSheetHost sheets;
    QStringList said;

    // The proxy needs the port of a running server, so it is made only after the check that the
    // server came up.
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.log().toStdString();
        proxy = std::make_unique<kit::RecordingProxy>(server.port());
    }

    // Signs in the account of a phone number and returns a client for it. Pass account to get the
    // account id too, as the message ad needs.
    std::unique_ptr<DiscoverApi> client(const char* phone, QString* account = nullptr) {
        const QString id = server.fixtureAccount(phone);
        if (account)
            *account = id;
        const Json session = server.phoneSession(id);
        const QString token = QString::fromStdString(session.value("access_token", ""));
        // The address is the proxy's, so the client's requests are recorded and can be made to
        // fail. The token is captured by value because the client asks for it long after this
        // function has returned.
        return std::make_unique<DiscoverApi>(proxy->url() + "/discover",
                                             [token]() -> QCoro::Task<std::optional<QString>> {
                                                 co_return std::optional<QString>(token);
                                             });
    }

    // Publishes as the author, then approves the reel through the server's dev route, and returns
    // its id.
    QString publishApproved(DiscoverApi& author, const char* caption) {
        PublishVideo reel;
        reel.audience = "everyone";
        reel.caption = QString::fromLatin1(caption);
        reel.category = "nature";
        reel.durationMs = 6000;
        reel.cover = kit::reelJpeg();
        reel.video = kit::reelMp4();
        const QString id = kit::await(author.publish(reel));
        const Json approve = {{"status", "approved"}};
        int status = 0;
        server.dev("POST", "/dev/discover/reels/" + id + "/decision", &approve, &status);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(status, 204);
        return id;
    }

    // Fetches the reel afresh and returns a panel that has finished loading. Tests call it again
    // to see what another account has done since. The panel keeps the counted pointer, so the
    // variable must outlive it.
    std::unique_ptr<CommentsPanel> sheet(DiscoverApi& client, const QString& reel, int* counted) {
        auto shared = std::make_shared<SharedReel>(kit::await(client.reel(reel)));
        auto panel = std::make_unique<CommentsPanel>(
            client, shared, [counted](int n) { *counted = n; }, roadTexts(), sheets,
            [this](const QString& t) { said << t; });
        kit::await(panel->load());
        return panel;
    }

    // Makes one exact method and target fail at the proxy, so the server does not see the request.
    // The target is given without "/discover" but with its query, if it has one. Tests call
    // clearRules before they need the real answer again.
    void fault(const char* method, const QByteArray& target, int status, QByteArray body) {
        proxy->answer(kit::RecordingProxy::methodAndTarget(method, "/discover" + target),
                      kit::ProxyAnswer{status, std::move(body), {}});
    }

    // Reads the counts from the server's own list instead of the client's view. An unknown id
    // gives an empty object, from which a count with default 0 reads as 0.
    Json adCounts(const QString& adId) {
        int status = 0;
        const Json all = server.dev("GET", "/dev/discover/ads", nullptr, &status);
        for (const Json& a : all.value("ads", Json::array()))
            if (a.value("id", "") == adId.toStdString())
                return a;
        return Json::object();
    }

    // An ad over `reel` aimed at English, and its sponsored record as Bob's feed brings it.
    std::shared_ptr<SharedReel> adInFeed(DiscoverApi& viewer, const QString& reel, Json ad) {
        // The ad is passed by value, so the shared fields are filled into a copy on top of the
        // button fields that the caller chose.
        ad["reel_id"] = reel.toStdString();
        ad["advertiser_id"] = "adv-e2e";
        ad["advertiser_name"] = "Harbour Shop";
        ad["langs"] = Json::array({"en"});
        int status = 0;
        const Json made = server.dev("POST", "/dev/discover/ads", &ad, &status);
        EXPECT_EQ(status, 201);
        const std::string id = made.value("id", "");
        // The feed is asked for in English because the ad is aimed at that language.
        const FeedPage page = kit::await(
            viewer.feed({0, FeedTab::forYou, std::optional<QString>(QStringLiteral("en"))}));
        // Matched by the id just created. If the feed does not bring the ad the result is null, so
        // callers assert it before use.
        for (const Reel& r : page.reels)
            if (r.sponsored && r.ad && r.ad->id.toStdString() == id)
                return std::make_shared<SharedReel>(r);
        return nullptr;
    }

    // A panel with no list, as after a failed load, reads as an empty one.
    static QStringList texts(const CommentsPanel& panel) {
        QStringList out;
        for (const ReelComment& c : panel.comments().value_or(QList<ReelComment>()))
            out << c.text;
        return out;
    }
};

} // namespace

TEST_F(CommentsAdsRoad, ABlockedWordHoldsBobsCommentUntilAliceApprovesAndDeletesTakeReplies) {
    auto alice = client("+15556100001");
    auto bob = client("+15556100002");
    // Profiles come before the comments: an account without one may not comment, as Carol shows in
    // the next test.
    kit::await(alice->saveProfile({"", "Alice", "alice_c"}));
    kit::await(bob->saveProfile({"", "Bob", "bob_c"}));
    const QString reel = publishApproved(*alice, "Harbour");

    BlockedWordsScreen words(*alice, roadTexts(), [this](const QString& t) { said << t; });
    kit::await(words.load());
    // The three spellings come down to one word. Saving takes them straight from the field, with
    // no call to add().
    words.setField(QStringLiteral("Spoiler, spoiler , SPOILER"));
    kit::await(words.save());
    QByteArray put;
    // Goes through what the proxy recorded and keeps the body of the last matching request.
    for (const auto& r : proxy->requests())
        if (r.method == "PUT" && r.target == "/discover/v1/me/comment-filter")
            put = r.body;
    EXPECT_EQ(put, QByteArray(R"({"words":["spoiler"]})"));

    // Starts at a value that no real count has, so a callback that did not run would show.
    int bobCount = -1;
    auto bobs = sheet(*bob, reel, &bobCount);
    bobs->setText(QStringLiteral("nice one"));
    kit::await(bobs->send());
    bobs->setText(QStringLiteral("big spoiler here"));
    kit::await(bobs->send());
    // The newest comment comes first. Bob still sees his held comment in his own list, marked as
    // held.
    ASSERT_EQ(texts(*bobs), (QStringList{"big spoiler here", "nice one"}));
    EXPECT_TRUE(bobs->comments()->first().held);
    EXPECT_EQ(bobCount, 1) << "a held comment counts for nobody else";

    int aliceCount = -1;
    auto alices = sheet(*alice, reel, &aliceCount);
    // For Alice the held comment is not among the ordinary ones; it waits in a separate list until
    // she approves it.
    EXPECT_EQ(texts(*alices), QStringList{"nice one"});
    ASSERT_EQ(alices->held().size(), 1);
    const QString heldId = alices->held().first().id;
    kit::await(alices->approve(heldId));
    EXPECT_TRUE(alices->held().isEmpty());
    // Once approved, the comment takes its place at the top and her count goes from 1 to 2.
    // value(0) gives an empty string for an empty list instead of reading past its end.
    EXPECT_EQ(texts(*alices).value(0), QStringLiteral("big spoiler here"));
    EXPECT_EQ(aliceCount, 2);
    EXPECT_TRUE(said.contains(roadTexts().commentApproved()));
    // Bob's open panel does not know of the approval, so it is replaced by a freshly loaded one.
    bobs = sheet(*bob, reel, &bobCount);
    EXPECT_FALSE(bobs->comments()->first().held);

    // A copy, because the panel it comes from is replaced later while its id is still needed.
    const ReelComment nice = bobs->comments()->last();
    bobs->setReplyTarget(nice);
    bobs->setText(QStringLiteral("thanks"));
    kit::await(bobs->send());
    // Three in all: the two comments and the reply.
    EXPECT_EQ(kit::await(bob->comments(reel)).comments.size(), 3);
    // Alice's panel was loaded before the reply, so she gets a new one before deleting.
    alices = sheet(*alice, reel, &aliceCount);
    kit::await(alices->remove(nice.id));
    const CommentsPage left = kit::await(bob->comments(reel));
    // Removing "nice one" takes two of the three, the comment and its reply.
    ASSERT_EQ(left.comments.size(), 1) << "the reply went with its comment";
    EXPECT_EQ(left.comments.first().text, QStringLiteral("big spoiler here"));

    // With this choice set on the reel, Bob's freshly opened panel no longer has a composer.
    kit::await(alice->setReelChoices(reel, ReelChoices{true, std::nullopt}));
    bobs = sheet(*bob, reel, &bobCount);
    EXPECT_FALSE(bobs->composerShown());
}

TEST_F(CommentsAdsRoad, SendAndLoadFailuresShowTheirLinesAndKeepTheText) {
    auto alice = client("+15556100003");
    auto bob = client("+15556100004");
    kit::await(alice->saveProfile({"", "Alice", "alice_f"}));
    kit::await(bob->saveProfile({"", "Bob", "bob_f"}));
    const QString reel = publishApproved(*alice, "Faults");
    int counted = -1;
    auto bobs = sheet(*bob, reel, &counted);
    // The path for sending a comment. The first page of the list has the same path with
    // "?offset=0", so the two can fail separately.
    const QByteArray post = "/v1/reels/" + reel.toUtf8() + "/comments";

    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString line;
    };
    // In the refused case, R2.3 is shown as its text and the bare 3 as it came, which gives
    // "Bullying or harassment, 3".
    const Case cases[] = {
        {"refused", 422, R"({"error":"comment_refused","rules":["R2.3",3]})",
         roadTexts().commentRefused(QStringLiteral("Bullying or harassment, 3"))},
        {"too many", 429, R"({"error":"rate_limited"})", roadTexts().retryLater()},
        {"no profile", 403, R"({"error":"no_profile"})", roadTexts().commentNeedsProfile()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same target gets a new rule in each round, so the latest one must win.
        fault("POST", post, c.status, c.body);
        bobs->setText(QStringLiteral("words"));
        kit::await(bobs->send());
        EXPECT_EQ(bobs->errorLine(), c.line);
        EXPECT_EQ(bobs->text(), QStringLiteral("words"));
    }

    // Without a public profile the server offers no commenting, and the composer gives way.
    proxy->clearRules();
    // Carol is signed in but saves no profile.
    auto carol = client("+15556100005");
    auto carols = sheet(*carol, reel, &counted);
    EXPECT_FALSE(carols->canComment());
    EXPECT_FALSE(carols->composerShown());

    // The reel itself still loads, which sheet() needs. Only the first page of comments fails, and
    // that puts the panel in its failed state.
    fault("GET", post + "?offset=0", 500, R"({"error":"internal"})");
    auto failed = sheet(*bob, reel, &counted);
    EXPECT_EQ(failed->state(), QStringLiteral("failed"));
    EXPECT_FALSE(failed->composerEnabled());
}

TEST_F(CommentsAdsRoad, AnAdOverAlicesReelCountsItsSecondAndTapAndGoesOnceHidden) {
    auto alice = client("+15556100006");
    auto bob = client("+15556100007");
    kit::await(alice->saveProfile({"", "Alice", "alice_a"}));
    kit::await(bob->saveProfile({"", "Bob", "bob_a"}));
    const QString reel = publishApproved(*alice, "Sponsored harbour");
    // Written out here and not through adInFeed, because this ad opens a website and its address
    // is checked below.
    const Json body = {{"reel_id", reel.toStdString()},     {"advertiser_id", "adv-e2e"},
                       {"advertiser_name", "Harbour Shop"}, {"button", "website"},
                       {"url", "https://example.com/a"},    {"langs", {"en"}}};
    int status = 0;
    const Json made = server.dev("POST", "/dev/discover/ads", &body, &status);
    ASSERT_EQ(status, 201);
    // The id picks this ad out of the feed and out of the server's counts.
    const QString adId = QString::fromStdString(made.value("id", ""));

    const FeedPage page =
        kit::await(bob->feed({0, FeedTab::forYou, std::optional<QString>(QStringLiteral("en"))}));
    std::shared_ptr<SharedReel> sponsored;
    for (const Reel& r : page.reels)
        if (r.sponsored && r.ad && r.ad->id == adId)
            sponsored = std::make_shared<SharedReel>(r);
    ASSERT_TRUE(sponsored) << "the ad follows the organic reels";

    // Drives the second of viewing by hand, so the impression does not depend on how fast the test
    // runs.
    kit::ManualClock clock;
    {
        // The inner scope ends the page before the button and menu steps, so it cannot add to the
        // counts there.
        SponsoredReelPage shown(*bob, sponsored, true, 0, clock, nullptr, roadAds());
        clock.advance(1s);
        // The second passes on the manual clock, but the request to the server takes real time, so
        // the count is polled for up to five seconds.
        kit::eventually([&] { return adCounts(adId).value("impressions", 0) == 1; }, 5s);
        EXPECT_EQ(adCounts(adId).value("impressions", 0), 1);
        // Leaves the page and comes back for another full second, which must not count again.
        shown.setCurrent(false);
        shown.setCurrent(true);
        clock.advance(1s);
        // The condition is never true, so this simply waits 300 ms, long enough for a mistaken
        // second impression to show up.
        kit::eventually([] { return false; }, 300ms);
        EXPECT_EQ(adCounts(adId).value("impressions", 0), 1) << "once per ad record";
    }

    QObject screen;
    QStringList opened;
    // The opener is shared by the whole process. The old one is kept and put back once the two
    // button steps are done.
    const AdsOpener saved = adsOpenExternal();
    // Notes the address and reports success, so the test opens no browser.
    adsOpenExternal() = [&opened](QString address) -> QCoro::Task<bool> {
        opened << address;
        co_return true;
    };
    AdSurface surface{*bob,      sheets,
                      roadAds(), roadTexts(),
                      &screen,   [this](const QString& t) { said << t; },
                      {},        QStringLiteral("en")};
    // The first use is cancelled at the sheet: no tap may be counted, and the address list at the
    // end shows that nothing was opened.
    answerSheets(sheets, useAdButton(surface, *sponsored->reel().ad),
                 [](SheetModel& m) { m.dismiss(); });
    EXPECT_EQ(adCounts(adId).value("taps", 0), 0) << "cancel sends no tap";
    // The second use confirms the website dialog. The cast leaves a sheet of another kind alone.
    answerSheets(sheets, useAdButton(surface, *sponsored->reel().ad), [](SheetModel& m) {
        if (auto* dialog = qobject_cast<AdWebsiteDialog*>(&m))
            dialog->proceed();
    });
    adsOpenExternal() = saved;
    EXPECT_EQ(adCounts(adId).value("taps", 0), 1);
    EXPECT_EQ(opened, QStringList{"https://example.com/a"});

    // The refusal comes from the proxy, so the server's hide count stays untouched until the
    // second try.
    fault("POST", "/v1/ads/" + adId.toUtf8() + "/hide", 429, R"({"error":"rate_limited"})");
    answerSheets(sheets, showAdMenu(surface, sponsored),
                 [](SheetModel& m) { qobject_cast<ChoiceSheetModel*>(&m)->choose("hide"); });
    EXPECT_FALSE(adsMemory(*bob).gone(sponsored->reel())) << "a refused hide changes nothing";
    EXPECT_TRUE(said.contains(roadAds().adsRetryLater()));
    // Without this the rule would refuse the second hide as well.
    proxy->clearRules();
    answerSheets(sheets, showAdMenu(surface, sponsored),
                 [](SheetModel& m) { qobject_cast<ChoiceSheetModel*>(&m)->choose("hide"); });
    EXPECT_TRUE(adsMemory(*bob).gone(sponsored->reel()));
    EXPECT_EQ(adCounts(adId).value("hides", 0), 1);
    // A new feed from the server, so this checks more than the client's own memory of hidden ads.
    const FeedPage after =
        kit::await(bob->feed({0, FeedTab::forYou, std::optional<QString>(QStringLiteral("en"))}));
    for (const Reel& r : after.reels)
        EXPECT_FALSE(r.ad && r.ad->id == adId) << "a hidden ad stays away";
}

TEST_F(CommentsAdsRoad, AReportedCommentStaysAndAFailedHeldListShowsNoHeldSection) {
    auto alice = client("+15556100008");
    auto bob = client("+15556100009");
    kit::await(alice->saveProfile({"", "Alice", "alice_r"}));
    kit::await(bob->saveProfile({"", "Bob", "bob_r"}));
    // Set through the client directly, since the words screen is not the subject here. It must
    // come before the comments, so that the first is held and the second is not.
    kit::await(alice->setCommentFilter({QStringLiteral("spoiler")}));
    const QString reel = publishApproved(*alice, "Reports");
    kit::await(bob->addComment(reel, QStringLiteral("big spoiler here")));
    kit::await(bob->addComment(reel, QStringLiteral("rude words")));

    int counted = -1;
    auto alices = sheet(*alice, reel, &counted);
    ASSERT_EQ(alices->held().size(), 1);
    // The held comment is in its own list, so the first ordinary one is "rude words".
    const QString rude = alices->comments()->first().id;
    // The reason is picked by its key, which is also what the request body carries.
    answerSheets(sheets, alices->report(rude), [](SheetModel& m) {
        qobject_cast<ChoiceSheetModel*>(&m)->choose(QStringLiteral("R2.3"));
    });
    EXPECT_TRUE(said.contains(roadTexts().reported()));
    QByteArray reportBody;
    for (const auto& r : proxy->requests())
        if (r.method == "POST" && r.target == "/discover/v1/comments/" + rude.toUtf8() + "/report")
            reportBody = r.body;
    EXPECT_EQ(reportBody, QByteArray(R"({"reason":"R2.3"})"));
    EXPECT_EQ(texts(*alices), QStringList{"rude words"}) << "a report removes nothing";

    // Fails only the request for held comments. The ordinary list has another target and still
    // loads, so the panel shows it with no held section.
    fault("GET", "/v1/reels/" + reel.toUtf8() + "/comments?held=1", 500, R"({"error":"x"})");
    auto withoutHeld = sheet(*alice, reel, &counted);
    EXPECT_EQ(withoutHeld->state(), QStringLiteral("list"));
    EXPECT_TRUE(withoutHeld->held().isEmpty());
}

TEST_F(CommentsAdsRoad, AMessageAdOpensTheChatAndWhyReportBlockAndUnblockReachTheServer) {
    // The ad names the account to write to, so Alice's id is needed as well as her client.
    QString aliceAccount;
    auto alice = client("+15556100010", &aliceAccount);
    auto bob = client("+15556100011");
    kit::await(alice->saveProfile({"", "Alice", "alice_m"}));
    kit::await(bob->saveProfile({"", "Bob", "bob_m"}));
    const QString reel = publishApproved(*alice, "Harbour sale");
    auto sponsored = adInFeed(*bob, reel,
                              Json{{"button", "message"},
                                   {"account_id", aliceAccount.toStdString()},
                                   {"handle", "alice_m"}});
    ASSERT_TRUE(sponsored);
    // A copy, so the later steps do not depend on what happens to the shared reel.
    const Ad ad = *sponsored->reel().ad;

    QObject screen;
    AdSurface surface{*bob,      sheets,
                      roadAds(), roadTexts(),
                      &screen,   [this](const QString& t) { said << t; },
                      {},        QStringLiteral("en")};
    QStringList chats;
    // Stands in for the messaging part of the app: it lets every chat start and notes the account
    // instead of opening one.
    ProfileMessaging messaging;
    messaging.canMessage = [](QString) -> QCoro::Task<CanMessage> {
        co_return CanMessage{true, false};
    };
    messaging.openChat = [&chats](QObject*, QString account) -> QCoro::Task<void> {
        chats << account;
        co_return;
    };
    // Its address serves as the key under which the hook is installed and later cleared; the value
    // does not matter.
    const int owner = 0;
    profileMessagingHook().install(&owner, &messaging);
    // Awaited directly, because this button is expected to open the chat without raising a sheet.
    kit::await(useAdButton(surface, ad));
    // The hook refers to a local object, so it is cleared as soon as the button step is done.
    profileMessagingHook().clearIfHeldBy(&owner);
    EXPECT_EQ(chats, QStringList{aliceAccount});
    // The tap may reach the server after the button task has ended, so the count is polled.
    kit::eventually([&] { return adCounts(ad.id).value("taps", 0) == 1; }, 5s);
    EXPECT_EQ(adCounts(ad.id).value("taps", 0), 1);

    QString whyState;
    QString whyAdvertiser;
    // Called on each round. While the sheet is still running it returns, and a later round finds
    // the answer. State and advertiser are copied before the dismissal ends the sheet.
    answerSheets(sheets, showAdWhy(surface, ad), [&](SheetModel& m) {
        auto* why = qobject_cast<AdWhySheet*>(&m);
        if (why->state() == QLatin1String("running"))
            return;
        whyState = why->state();
        whyAdvertiser = why->advertiser();
        m.dismiss();
    });
    EXPECT_EQ(whyState, QStringLiteral("answered"));
    EXPECT_EQ(whyAdvertiser, QStringLiteral("Harbour Shop"));
    // The why request carries its token and language in the query.
    proxy->answer([](const kit::RecordedRequest& r) { return r.target.contains("/why"); },
                  kit::ProxyAnswer{500, R"({"error":"x"})", {}});
    // The same steps with the proxy failing the request: the sheet must end in "failed" and not
    // stay running.
    answerSheets(sheets, showAdWhy(surface, ad), [&](SheetModel& m) {
        auto* why = qobject_cast<AdWhySheet*>(&m);
        if (why->state() == QLatin1String("running"))
            return;
        whyState = why->state();
        m.dismiss();
    });
    EXPECT_EQ(whyState, QStringLiteral("failed"));
    proxy->clearRules();

    // Two sheets follow each other and the first row tells them apart: the menu starts with
    // "ad-menu-why" and gets "report", the list of reasons after it gets "scam".
    answerSheets(sheets, showAdMenu(surface, sponsored), [](SheetModel& m) {
        auto* sheet = qobject_cast<ChoiceSheetModel*>(&m);
        sheet->choose(sheet->rows().first().key == QLatin1String("ad-menu-why")
                          ? QStringLiteral("report")
                          : QStringLiteral("scam"));
    });
    EXPECT_EQ(adCounts(ad.id).value("reports", 0), 1);

    kit::ManualClock clock;
    // Made before the block, so the test shows that a card already on screen reacts to it.
    SponsoredCard card(*bob, sponsored, clock, roadAds());
    EXPECT_TRUE(card.shown());
    answerSheets(sheets, showAdMenu(surface, sponsored), [](SheetModel& m) {
        qobject_cast<ChoiceSheetModel*>(&m)->choose(QStringLiteral("block"));
    });
    EXPECT_TRUE(adsMemory(*bob).gone(sponsored->reel()));
    EXPECT_FALSE(card.shown()) << "a blocked business's card goes at once";

    AdsSettingsPage settings(*bob, roadAds(), roadTexts(), [this](const QString& t) { said << t; });
    kit::await(settings.load());
    // The list is absent until a load succeeds, so this is asserted before its size is read.
    ASSERT_TRUE(settings.blocked());
    ASSERT_EQ(settings.blocked()->size(), 1);
    EXPECT_EQ(settings.blocked()->first().name, QStringLiteral("Harbour Shop"));
    // Matches the request by the advertiser's id in its path, so the unblock fails while other
    // requests go through.
    proxy->answer([](const kit::RecordedRequest& r) { return r.target.contains("/adv-e2e/"); },
                  kit::ProxyAnswer{500, R"({"error":"x"})", {}});
    kit::await(settings.unblock(QStringLiteral("adv-e2e")));
    EXPECT_TRUE(said.contains(roadAds().adsError()));
    EXPECT_TRUE(adsMemory(*bob).gone(sponsored->reel())) << "a failed unblock keeps the block";
    proxy->clearRules();
    // With the rule cleared, the same call reaches the server: the reel is no longer gone, and the
    // list, which held this one business, is empty.
    kit::await(settings.unblock(QStringLiteral("adv-e2e")));
    EXPECT_FALSE(adsMemory(*bob).gone(sponsored->reel()));
    EXPECT_TRUE(said.contains(roadAds().adsUnblocked(QStringLiteral("Harbour Shop"))));
    EXPECT_EQ(settings.state(), QStringLiteral("empty"));

    proxy->answer([](const kit::RecordedRequest& r) { return r.target.endsWith("/ads/blocked"); },
                  kit::ProxyAnswer{500, R"({"error":"x"})", {}});
    // No message callback is given, so the failed load is read from the page's state.
    AdsSettingsPage failed(*bob, roadAds(), roadTexts(), nullptr);
    kit::await(failed.load());
    EXPECT_EQ(failed.state(), QStringLiteral("failed"));
}

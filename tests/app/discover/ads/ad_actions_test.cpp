// The ad button, the leave notice, the ad menu with its report reasons, and why-this-ad.
#include "ads_support.h"
#include "api/messaging_records.h"
#include "discover/ads/ads_memory.h"
#include "kit/await.h"
#include "profile/profile_messaging.h"
#include "shell/share_targets.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using ads_support::adsEnglish;
using ads_support::AdsWorld;
using ads_support::discoverEnglish;
using ads_support::sponsoredReel;

namespace {

// Replaces the outside opener for one test and records what it was asked.
struct FakeOpener {
    QStringList opened;
    bool answer = true;
    bool throws = false;
    AdsOpener saved;
    // Saves the current opener before replacing it, so the destructor can put it back. The new one
    // captures this object's address, so the object must stay in place and outlive any open it
    // started.
    FakeOpener() {
        saved = adsOpenExternal();
        adsOpenExternal() = [this](QString address) -> QCoro::Task<bool> {
            // Recorded before the throw, so a failing attempt still counts as asked.
            opened << address;
            if (throws)
                throw std::runtime_error("no launcher");
            co_return answer;
        };
    }
    ~FakeOpener() { adsOpenExternal() = saved; }
};

// Takes the ad out of a sponsored reel, so it has the id ad1, the advertiser adv1 and the name
// Shop Co. Address, account and handle stay absent unless given, which lets a test leave out just
// the one it is about.
Ad adOf(const char* button, std::optional<QString> url = std::nullopt,
        std::optional<QString> account = std::nullopt,
        std::optional<QString> handle = std::nullopt) {
    Ad ad = *sponsoredReel(QStringLiteral("r"), QStringLiteral("ad1"), QStringLiteral("adv1"),
                           QString::fromLatin1(button))
                 .ad;
    ad.url = std::move(url);
    ad.accountId = std::move(account);
    ad.handle = std::move(handle);
    return ad;
}

// Runs an action that may raise sheets, answering each with `answer` as it shows.
template <typename Answer> void runAnswering(AdsWorld& w, QCoro::Task<void> task, Answer answer) {
    // The flag is shared between this function and the coroutine, so it stays valid whichever of
    // them ends first.
    auto state = std::make_shared<bool>(false);
    // The lambda captures nothing: parameters are copied into the coroutine's frame, while
    // captures would live in the lambda object and not in the frame.
    auto wrap = [](QCoro::Task<void> t, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await std::move(t);
        *done = true;
    };
    // A QCoro task starts running when it is called, so the action has already gone as far as its
    // first wait when the loop begins.
    auto running = wrap(std::move(task), state);
    // Each round runs pending events, then hands the sheet now showing to the answer. One action
    // can raise several sheets in turn, such as the menu and then the report reasons. The limit of
    // 20 ends the loop if the action never finishes.
    for (int round = 0; round < 20 && !*state; ++round) {
        kit::spin();
        if (auto* model = qobject_cast<SheetModel*>(w.sheets.model()))
            answer(*model);
    }
    // Waits for whatever is left once the loop is over. No sheet is answered from here on, so an
    // action that still needs one would not get on.
    kit::await(std::move(running));
}

} // namespace

// An absent result means the address is refused. The accepted ones come back as the text the leave
// notice shows, so a reader sees the real destination.
TEST(AdWebsite, OnlyHttpsWithAHostAndNoUserInfoIsShownFullyEncoded) {
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {QStringLiteral("https://example.com/x"), QStringLiteral("https://example.com/x")},
        {QStringLiteral("HTTPS://Example.com"), QStringLiteral("https://example.com")},
        {QStringLiteral("http://example.com/x"), std::nullopt},
        {QStringLiteral("//example.com"), std::nullopt},
        {QStringLiteral("/x"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
        {QStringLiteral("https://"), std::nullopt},
        {QStringLiteral("https://a@b.example"), std::nullopt},
        {QStringLiteral("https://bank.example@other.example/"), std::nullopt},
        {QStringLiteral("https://xn--bcher-kva.example/"),
         QStringLiteral("https://xn--bcher-kva.example/")},
        {QString::fromUtf8("https://b\xC3\xBC"
                           "cher.example/"),
         QStringLiteral("https://xn--bcher-kva.example/")},
        {QString::fromUtf8("https://example.com/a\xE2\x80\xAE"
                           "b"),
         QStringLiteral("https://example.com/a%E2%80%AEb")},
    };
    for (const auto& [url, want] : cases)
        EXPECT_EQ(adWebsiteAddress(url), want)
            << url.value_or(QStringLiteral("<absent>")).toStdString();
}

// The order is checked from inside the opener: it notes how many taps the proxy has seen at the
// moment it is asked to open. A refused or failing open still leaves its tap reported, and adds
// the error text.
TEST(AdButton, AWebsiteReportsOneTapOnlyAfterContinueAndBeforeItOpens) {
    struct Case {
        const char* name;
        bool proceed;
        bool openAnswer;
        bool openThrows;
        // Tap requests expected by the end of the case.
        int taps;
        QStringList said;
    };
    const std::vector<Case> cases{
        {"cancel", false, true, false, 0, {}},
        {"continue", true, true, false, 1, {}},
        {"continue, refused", true, false, false, 1, {adsEnglish().adsError()}},
        {"continue, fails", true, true, true, 1, {adsEnglish().adsError()}},
    };
    for (const Case& c : cases) {
        AdsWorld w;
        FakeOpener opener;
        opener.answer = c.openAnswer;
        opener.throws = c.openThrows;
        QString address;
        // Stays -1 if the opener never runs, which differs from an opener that ran before any tap
        // (0).
        int tapsWhenOpened = -1;
        // Takes the place of the function FakeOpener installed; its destructor still restores the
        // one that was there before. The captured locals belong to this round of the loop, so the
        // action must finish within it.
        adsOpenExternal() = [&](QString a) -> QCoro::Task<bool> {
            address = a;
            // The tap travels to the proxy on its own, so the opener waits up to two seconds for
            // it. Were the tap sent only after opening, this wait would run out and the count
            // would be 0.
            kit::eventually([&] { return w.count("POST", "/v1/ads/ad1/tap") > 0; },
                            std::chrono::seconds(2));
            tapsWhenOpened = w.count("POST", "/v1/ads/ad1/tap");
            if (c.openThrows)
                throw std::runtime_error("no launcher");
            co_return c.openAnswer;
        };
        runAnswering(
            w, useAdButton(w.surface(), adOf("website", QStringLiteral("https://example.com/a"))),
            [&](SheetModel& m) {
                auto* dialog = qobject_cast<AdWebsiteDialog*>(&m);
                // A failed ASSERT leaves only this lambda, not the test, but it does keep the null
                // dialog from being used below.
                ASSERT_NE(dialog, nullptr);
                EXPECT_EQ(dialog->address(), QStringLiteral("https://example.com/a"));
                EXPECT_EQ(w.sheets.kind(), QStringLiteral("adWebsiteDialog"));
                if (c.proceed)
                    dialog->proceed();
                else
                    dialog->dismiss();
            });
        // With no tap expected the condition holds at once, so the cancel case does not wait here.
        // The exact count below then catches a surplus tap.
        kit::eventually([&] { return w.count("POST", "/v1/ads/ad1/tap") >= c.taps; },
                        std::chrono::seconds(2));
        EXPECT_EQ(w.count("POST", "/v1/ads/ad1/tap"), c.taps) << c.name;
        EXPECT_EQ(w.said, c.said) << c.name;
        if (c.proceed) {
            EXPECT_EQ(address, QStringLiteral("https://example.com/a")) << c.name;
            EXPECT_EQ(tapsWhenOpened, 1) << c.name;
        } else {
            EXPECT_TRUE(address.isEmpty()) << c.name;
        }
    }
}

// An address that the website check refuses stops the action before the leave notice: no sheet, no
// tap and no open, and not even an error text.
TEST(AdButton, AnUnusableWebsiteAddressDoesNothingAtAll) {
    for (const char* url : {"http://example.com", "/x", ""}) {
        AdsWorld w;
        FakeOpener opener;
        // Awaited without answering sheets, because none may show.
        kit::await(useAdButton(w.surface(), adOf("website", QString::fromLatin1(url))));
        kit::spin();
        EXPECT_EQ(w.sheets.depth(), 0) << url;
        // The short prefix matches a POST to any ad route, not just the tap.
        EXPECT_EQ(w.count("POST", "/v1/ads/"), 0) << url;
        EXPECT_TRUE(opener.opened.isEmpty()) << url;
    }
}

// A message ad tries a chat first, then the advertiser's profile, and says a text only when there
// is no handle either. The chat needs the hook, an account, a yes from the check and a screen that
// is still there. In each case exactly one tap is reported, even when nothing can be opened.
TEST(AdButton, MessagingGoesThroughTheHookAndFallsBackToTheProfile) {
    struct Case {
        const char* name;
        bool hook;
        int check; // 0 yes, 1 no, 2 throws
        // Whether the screen is destroyed while the check is still running.
        bool screenGone;
        std::optional<QString> account;
        std::optional<QString> handle;
        // How many chats should be opened; the profiles and texts expected follow.
        int chats;
        QStringList profiles;
        QStringList said;
    };
    const QString acc = QStringLiteral("acc-1");
    const QString bob = QStringLiteral("bob");
    // The first row is the only one that opens a chat. Each of the next five breaks one condition
    // and ends at bob's profile without a text, so a failing check is not shown as an error. The
    // last has neither account nor handle.
    const std::vector<Case> cases{
        {"yes", true, 0, false, acc, bob, 1, {}, {}},
        {"no", true, 1, false, acc, bob, 0, {bob}, {}},
        {"check fails", true, 2, false, acc, bob, 0, {bob}, {}},
        {"screen gone", true, 0, true, acc, bob, 0, {bob}, {}},
        {"no hook", false, 0, false, acc, bob, 0, {bob}, {}},
        {"no account", true, 0, false, std::nullopt, bob, 0, {bob}, {}},
        {"no handle either",
         true,
         0,
         false,
         std::nullopt,
         std::nullopt,
         0,
         {},
         {adsEnglish().adsNoMessage()}},
    };
    for (const Case& c : cases) {
        AdsWorld w;
        int chats = 0;
        QObject* screenSeen = nullptr;
        // This object is the screen itself. It lives on the heap so that one case can destroy it
        // halfway.
        auto gone = std::make_unique<QObject>();
        ProfileMessaging messaging;
        messaging.canMessage = [&](QString id) -> QCoro::Task<CanMessage> {
            EXPECT_EQ(id, acc);
            // The screen dies inside the check, which then still answers yes. The action has to
            // look at the screen again after the wait, or it would open a chat from a screen that
            // no longer exists.
            if (c.screenGone)
                gone.reset();
            if (c.check == 2)
                throw std::runtime_error("engine gone");
            co_return CanMessage{c.check == 0, false};
        };
        // Keeps the context it is given, so the test can see that the chat opens from the ad's own
        // screen.
        messaging.openChat = [&](QObject* context, QString) -> QCoro::Task<void> {
            ++chats;
            screenSeen = context;
            co_return;
        };
        // Only the address matters: it is the key under which the hook is installed and later
        // cleared.
        const int owner = 0;
        if (c.hook)
            profileMessagingHook().install(&owner, &messaging);
        AdSurface surface = w.surface();
        // Replaces the world's own screen, which could not be destroyed before the world.
        surface.screen = gone.get();
        kit::await(useAdButton(surface, adOf("message", std::nullopt, c.account, c.handle)));
        // The hook outlasts this round while messaging does not, so it has to be cleared here.
        // Otherwise the hook would keep a dangling pointer, and the "no hook" case would find one
        // installed.
        profileMessagingHook().clearIfHeldBy(&owner);
        kit::eventually([&] { return w.count("POST", "/v1/ads/ad1/tap") > 0; },
                        std::chrono::seconds(2));
        EXPECT_EQ(w.count("POST", "/v1/ads/ad1/tap"), 1) << c.name;
        EXPECT_EQ(chats, c.chats) << c.name;
        // Compared only when a chat was opened; in the other cases no context was ever recorded.
        if (c.chats) {
            EXPECT_EQ(screenSeen, gone.get()) << c.name;
        }
        EXPECT_EQ(w.profiles, c.profiles) << c.name;
        EXPECT_EQ(w.said, c.said) << c.name;
    }
}

// A profile ad needs only the handle. Without one it says the same text as a message ad that has
// neither account nor handle.
TEST(AdButton, AProfileAdOpensItsHandleOrSaysItCannotBeReached) {
    for (bool handle : {true, false}) {
        AdsWorld w;
        kit::await(useAdButton(
            w.surface(),
            adOf("profile", std::nullopt, std::nullopt,
                 handle ? std::optional<QString>(QStringLiteral("shop")) : std::nullopt)));
        EXPECT_EQ(w.profiles, handle ? QStringList{"shop"} : QStringList{});
        EXPECT_EQ(w.said, handle ? QStringList{} : QStringList{adsEnglish().adsNoMessage()});
    }
}

// Row keys and their order are fixed here, so adding, renaming or moving a row has to be matched
// in this test.
TEST(AdMenu, TheMenuHasFourRowsAndTheReportHasFourteenReasonsInOrder) {
    QStringList keys;
    for (const auto& r : adMenuRows(adsEnglish()))
        keys << r.key;
    EXPECT_EQ(keys,
              (QStringList{"ad-menu-why", "ad-menu-hide", "ad-menu-block", "ad-menu-report"}));
    // Report, the last row, is marked as a warning.
    EXPECT_TRUE(adMenuRows(adsEnglish()).last().warning);

    AdsWorld w;
    QStringList reasonKeys, labels;
    QString title;
    // The question stays open until the sheet is answered, so it is kept as a running task while
    // the rows are read.
    auto asking = askAdReportReason(w.sheets, adsEnglish(), discoverEnglish());
    kit::spin();
    auto* sheet = qobject_cast<ChoiceSheetModel*>(w.sheets.model());
    ASSERT_NE(sheet, nullptr);
    title = sheet->title();
    // Title and rows are copied out before the sheet is dismissed, so nothing is read from it
    // afterwards.
    for (const auto& r : sheet->rows()) {
        reasonKeys << r.key;
        labels << r.label;
    }
    sheet->dismiss();
    // Dismissing counts as no reason. The await has to come after it, as nothing else would answer
    // the sheet.
    EXPECT_EQ(kit::await(std::move(asking)), std::nullopt);
    EXPECT_EQ(title, adsEnglish().adsReportTitle());
    // The rule reasons are not in number order: R1.2 and R1.4 come before R1.3, and R1.1 only
    // after R1.6.
    EXPECT_EQ(reasonKeys,
              (QStringList{"ad-reason-scam", "ad-reason-misleading", "ad-reason-R1.2",
                           "ad-reason-R1.4", "ad-reason-R1.3", "ad-reason-R1.6", "ad-reason-R1.1",
                           "ad-reason-R1.5", "ad-reason-R2.1", "ad-reason-R2.2", "ad-reason-R2.3",
                           "ad-reason-R2.4", "ad-reason-spam", "ad-reason-other"}));
    EXPECT_EQ(labels[0], QStringLiteral("Scam or fraud"));
    // Index 10 is the R2.3 row: two reasons of the ads' own, six R1 rules, then R2.1 and R2.2 come
    // first. Its label comes from the discover catalogue, not the ads one.
    EXPECT_EQ(labels[10], discoverEnglish().ruleR23());
}

// A hide or block that the server turned down must not take the ad away locally. A report leaves
// the memory alone even when accepted.
TEST(AdMenu, HideBlockAndReportChangeTheMemoryOnlyAfterTheServerAccepted) {
    const AdsL10n& a = adsEnglish();
    struct Case {
        const char* choice;
        int status;
        // Method and path in one string, split at the space further down.
        QByteArray route;
        // What the client's memory should hold for ad1 and adv1 afterwards.
        bool hidden, blocked;
        QStringList said;
    };
    // Each choice meets success, a rate limit and a server error. 429 has its own text asking to
    // retry later, while 500 gives the general error. The block text contains the advertiser's
    // name, Shop Co, followed by a full stop.
    const std::vector<Case> cases{
        {"hide", 200, "POST /v1/ads/ad1/hide", true, false, {a.adsHidden()}},
        {"hide", 429, "POST /v1/ads/ad1/hide", false, false, {a.adsRetryLater()}},
        {"hide", 500, "POST /v1/ads/ad1/hide", false, false, {a.adsError()}},
        {"block",
         200,
         "POST /v1/ads/advertisers/adv1/block",
         false,
         true,
         {QStringLiteral("You won't see ads from Shop Co.")}},
        {"block", 429, "POST /v1/ads/advertisers/adv1/block", false, false, {a.adsRetryLater()}},
        {"block", 500, "POST /v1/ads/advertisers/adv1/block", false, false, {a.adsError()}},
        {"report", 200, "POST /v1/ads/ad1/report", false, false, {a.adsReported()}},
        {"report", 429, "POST /v1/ads/ad1/report", false, false, {a.adsRetryLater()}},
        {"report", 500, "POST /v1/ads/ad1/report", false, false, {a.adsError()}},
    };
    for (const Case& c : cases) {
        AdsWorld w;
        const QByteArray method = c.route.split(' ').at(0);
        const QByteArray path = c.route.split(' ').at(1);
        // Set before the menu runs, because the world otherwise answers 200 and the failing cases
        // would look accepted.
        w.on(method.constData(), path, c.status,
             c.status == 429 ? R"({"error":"rate_limited"})" : "{}");
        auto reel = std::make_shared<SharedReel>(
            sponsoredReel(QStringLiteral("r"), QStringLiteral("ad1"), QStringLiteral("adv1")));
        int sheetsSeen = 0;
        runAnswering(w, showAdMenu(w.surface(), reel), [&](SheetModel& m) {
            auto* sheet = qobject_cast<ChoiceSheetModel*>(&m);
            ASSERT_NE(sheet, nullptr);
            // The first sheet is the menu and takes the choice; a second one is the reason sheet
            // and takes "scam". Hide and block raise only the menu. The sheet is given the plain
            // value, such as hide, not the row key ad-menu-hide.
            sheet->choose(sheetsSeen++ == 0 ? QString::fromLatin1(c.choice)
                                            : QStringLiteral("scam"));
        });
        // The memory belongs to the client, and each case has its own world, so nothing is left
        // over from the case before.
        AdsMemory& memory = adsMemory(*w.api);
        EXPECT_EQ(memory.hidden().contains(QStringLiteral("ad1")), c.hidden)
            << c.choice << c.status;
        EXPECT_EQ(memory.blocked().contains(QStringLiteral("adv1")), c.blocked)
            << c.choice << c.status;
        EXPECT_EQ(w.said, c.said) << c.choice << c.status;
        // Exactly one request for each reply: a 429 or 500 is not tried again by the action.
        EXPECT_EQ(w.count(method, path), 1) << c.choice << c.status;
        if (QByteArray(c.choice) == "report") {
            EXPECT_EQ(w.body("POST", "/v1/ads/ad1/report"), QByteArray(R"({"reason":"scam"})"));
        }
    }
}

// Round 0 dismisses the menu, round 1 picks report and dismisses the reasons, and round 2 destroys
// the screen while the menu is up. All three must end without a request or a text.
TEST(AdMenu, ADismissedMenuOrReportSheetSendsNothingAndAGoneScreenStops) {
    for (int which = 0; which < 3; ++which) {
        AdsWorld w;
        auto reel = std::make_shared<SharedReel>(
            sponsoredReel(QStringLiteral("r"), QStringLiteral("ad1"), QStringLiteral("adv1")));
        AdSurface surface = w.surface();
        auto screen = std::make_unique<QObject>();
        surface.screen = screen.get();
        int seen = 0;
        runAnswering(w, showAdMenu(surface, reel), [&](SheetModel& m) {
            auto* sheet = qobject_cast<ChoiceSheetModel*>(&m);
            if (which == 0)
                sheet->dismiss();
            // The counter tells the sheets apart: 0 is the menu, anything later is the reason
            // sheet.
            if (which == 1)
                seen++ == 0 ? sheet->choose(QStringLiteral("report")) : sheet->dismiss();
            if (which == 2) {
                // The choice still arrives after the screen has gone, so the action must check the
                // screen before it sends the hide.
                screen.reset();
                sheet->choose(QStringLiteral("hide"));
            }
        });
        EXPECT_EQ(w.count("POST", "/v1/ads/"), 0) << which;
        EXPECT_TRUE(w.said.isEmpty()) << which;
    }
}

// The sheet starts with what the ad itself knows and takes over what the reply brings. It is
// followed from running to answered or failed.
TEST(AdWhy, TheRequestCarriesTokenAndLanguageAndTheSheetShowsEachState) {
    const AdsL10n& a = adsEnglish();
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        const char* state;
        QString advertiser, paid;
        QStringList matched;
        // The opposite of the reply's private_data_used: the line shows only when the reply says
        // false.
        bool privateShown;
        QString note;
    };
    // The bare reply names neither advertiser nor payer, so both fall back to the ad's Shop Co. A
    // failed request keeps that advertiser name but leaves the payer line empty and the private
    // data line hidden.
    const std::vector<Case> cases{
        {"full",
         200,
         R"({"advertiser":"Acme","paid_by":"Acme Ltd","matched":["Food reels","Sweden"],"private_data_used":false,"note":"n"})",
         "answered",
         QStringLiteral("Acme"),
         QStringLiteral("Paid for by Acme Ltd"),
         {QStringLiteral("\u2022  Food reels"), QStringLiteral("\u2022  Sweden")},
         true,
         QStringLiteral("n")},
        {"bare",
         200,
         R"({"private_data_used":true})",
         "answered",
         QStringLiteral("Shop Co"),
         QStringLiteral("Paid for by Shop Co"),
         {},
         false,
         QString()},
        {"failed", 500, "{}", "failed", QStringLiteral("Shop Co"), QString(), {}, false, QString()},
    };
    for (const Case& c : cases) {
        AdsWorld w;
        // The ad's token is "t k", whose space has to be sent as a plus sign, and the surface's
        // locale de_AT is cut down to de.
        w.on("GET", "/v1/ads/ad1/why?t=t+k&lang=de", c.status, c.body);
        // The sheet shows at once, while the request runs.
        auto showing = showAdWhy(w.surface(), adOf("website"));
        auto* sheet = qobject_cast<AdWhySheet*>(w.sheets.model());
        ASSERT_NE(sheet, nullptr) << c.name;
        EXPECT_EQ(w.sheets.kind(), QStringLiteral("adWhySheet"));
        EXPECT_EQ(sheet->state(), QStringLiteral("running")) << c.name;
        // The reply comes through the event loop, so the sheet is watched until it leaves running.
        // ASSERT stops the test here if it never does.
        ASSERT_TRUE(kit::eventually([&] { return sheet->state() != QLatin1String("running"); }));
        EXPECT_EQ(sheet->state(), QString::fromLatin1(c.state)) << c.name;
        EXPECT_EQ(sheet->advertiser(), c.advertiser) << c.name;
        EXPECT_EQ(sheet->paidBy(), c.paid) << c.name;
        EXPECT_EQ(sheet->matched(), c.matched) << c.name;
        EXPECT_EQ(sheet->matchedShown(), !c.matched.isEmpty()) << c.name;
        EXPECT_EQ(sheet->privateShown(), c.privateShown) << c.name;
        EXPECT_EQ(sheet->note(), c.note) << c.name;
        // The failure text can be read in any state; the state decides whether it applies.
        EXPECT_EQ(sheet->failedText(), a.adsLoadFailed());
        EXPECT_EQ(w.target("GET", "/v1/ads/ad1/why"),
                  QByteArray("/discover/v1/ads/ad1/why?t=t+k&lang=de"));
        // Dismissed first, then awaited, so the task has ended before the world it refers to is
        // destroyed.
        sheet->dismiss();
        kit::await(std::move(showing));
    }
}

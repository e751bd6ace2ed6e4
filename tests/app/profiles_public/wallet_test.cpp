// The wallet and the gift sheet over canned server answers: the gift catalogue, the sheet's first
// pick and its cards, the sending flow with each way it can end, and the wallet's lines.
#include "discover/ui/reel_sheets.h"
#include "profiles_public/wallet/gift_sheet.h"
#include "profiles_public/wallet/gifts.h"
#include "profiles_public/wallet/wallet_screen.h"
#include "profiles_world.h"

#include <QVariantMap>

namespace {

// Runs the gift flow and the wallet screen against answers registered per method and path, then
// checks the texts shown, the requests sent and the pages opened. A flow test registers its
// answers, starts the coroutine, waits until the host's model is a gift sheet, acts on it and only
// then awaits the result. Passing messages land in `said`, while bars with an action are kept in
// the fixture for the test to run. Looping tests clear the state they compare at the top of a
// case, because one fixture serves the whole table.
const DiscoverL10n& t() {
    return englishDiscover();
}

// A wallet answer with `coins` and gifts priced as given, named g1, g2, … unless ids are given.
QByteArray walletBody(int coins, const std::vector<std::pair<const char*, int>>& gifts,
                      const char* extra = "") {
    QByteArray b = "{\"coins\":" + QByteArray::number(coins) + ",\"can_receive\":true,\"gifts\":[";
    // The comma goes before every gift but the first, so an empty list still gives a valid `[]`.
    // Five coins and a rose at 1 give
    // `{"coins":5,"can_receive":true,"gifts":[{"id":"rose","coins":1}]}`. Ids are pasted in
    // unescaped, so they must hold no quotes or backslashes.
    for (size_t i = 0; i < gifts.size(); ++i)
        b += (i ? "," : "") + QByteArray("{\"id\":\"") + gifts[i].first +
             "\",\"coins\":" + QByteArray::number(gifts[i].second) + "}";
    return b + "]" + extra + "}";
}

// Goes through JSON text instead of setting fields, so a sheet built directly in a test also
// depends on `fromJson` reading the keys that `walletBody` writes.
WalletInfo walletOf(const QByteArray& body) {
    return WalletInfo::fromJson(Json::parse(body.toStdString()));
}

struct Gifts : ProfilesWorld {
    ReelSheetHost sheets;
    // The flow is tied to this object's life: if it is destroyed while the wallet loads, no sheet
    // opens.
    QObject caller;
    // The bars that stay until dismissed, with their action.
    struct Sticky {
        QString text, label;
        // Kept and not called, so a test can check that nothing opened before it plays the user's
        // tap.
        std::function<void()> run;
    };
    QList<Sticky> sticky;

    // Copies the world's env and replaces only the sticky bar hook. The lambda holds `this`, so
    // the env must not be used after the fixture is gone.
    ProfilesEnv giftEnv() {
        ProfilesEnv e = env();
        e.stickySnack = [this](const QString& text, const QString& label,
                               std::function<void()> run) {
            sticky << Sticky{text, label, std::move(run)};
        };
        return e;
    }
    // Asks the host anew on every call, so no pointer to an earlier sheet is kept. It is null
    // while no sheet is up, or when the model on show is of another type.
    GiftSheet* sheet() { return qobject_cast<GiftSheet*>(sheets.model()); }
    // The sheet appears only once the wallet has answered, so a test has to pass through here
    // before it dereferences `sheet()`.
    bool sheetShown() {
        return until([&] { return sheet() != nullptr; });
    }
    // Returns the flow still running. When a sheet is expected, act on it before awaiting the
    // task, because the flow does not finish until the sheet is closed.
    QCoro::Task<std::optional<QString>> give(GiftTarget target = reelOf("bob")) {
        return showGiftSheet(&caller, giftEnv(), sheets, std::move(target));
    }
    // The author only feeds the sheet's title; the posted body carries the reel id, which is `r1`
    // for every target made here.
    static GiftTarget reelOf(const char* author) {
        GiftTarget target;
        target.reelId = QStringLiteral("r1");
        target.recipient = QString::fromLatin1(author);
        return target;
    }
};

} // namespace

TEST(GiftCatalogue, KnownGiftsHaveTheirNameColourAndGlyphAndOthersShowTheirId) {
    // The last three rows are fallbacks: an unknown id, a known id in the wrong case and an empty
    // one. "Rose" gets the right name only because the fallback name is the id itself; its colour
    // and glyph show that the lookup is case sensitive.
    struct Case {
        const char* id;
        const char* name;
        QRgb colour;
        const char* glyph;
    } cases[] = {
        {"rose", "Rose", 0xFFE8455E, "flower"},
        {"heart", "Heart", 0xFFFF5A8A, "heart-filled"},
        {"coffee", "Coffee", 0xFF8D5A3B, "coffee-cup"},
        {"star", "Star", 0xFFF5B301, "star-rounded"},
        {"cake", "Cake", 0xFFE77FB8, "cake"},
        {"rocket", "Rocket", 0xFF4F8EF7, "rocket"},
        {"lion", "Lion", 0xFFE0922B, "paw"},
        {"panda", "panda", 0xFFFF5A3C, "gift"},
        {"Rose", "Rose", 0xFFFF5A3C, "gift"},
        {"", "", 0xFFFF5A3C, "gift"},
    };
    for (const Case& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        EXPECT_EQ(giftName(t(), id), QString::fromLatin1(c.name)) << c.id;
        EXPECT_EQ(giftLook(id), (GiftLook{QColor::fromRgba(c.colour), c.glyph})) << c.id;
        // The expectation is derived from the glyph: "gift" marks a fallback row. A catalogue
        // entry that used "gift" as its own glyph would need a separate column here.
        EXPECT_EQ(knownGift(id), QString::fromLatin1(c.glyph) != QLatin1String("gift")) << c.id;
    }
    GiftLookItem item;
    item.setGift(QStringLiteral("rocket"));
    EXPECT_EQ(item.glyph(), QStringLiteral("rocket"));
    // `rgb()` reports an opaque colour whatever the alpha, so the tint is checked here and its
    // strength on the next line. The tolerance there leaves room for alpha rounded to 8 bits:
    // 38/255 is about 0.149.
    EXPECT_EQ(item.backdrop().rgb(), QColor::fromRgba(0xFF4F8EF7).rgb());
    EXPECT_NEAR(item.backdrop().alphaF(), 0.15, 0.005);
}

TEST_F(Gifts, TheFirstAffordableGiftIsPickedAndAPoorerCardIsDimmedButStillSelectable) {
    // The order of the list decides, not the price. With 5 coins, coffee at 10 is skipped and rose
    // at 1 is taken, although cake at 3 could be paid too. If nothing can be paid the first gift
    // is picked, and an empty list leaves the pick empty.
    struct Case {
        const char* name;
        int coins;
        std::vector<std::pair<const char*, int>> gifts;
        const char* picked;
        const char* sendText;
    } cases[] = {
        {"second is the first affordable",
         5,
         {{"coffee", 10}, {"rose", 1}, {"cake", 3}},
         "rose",
         "Send Rose · 1 coin"},
        {"none affordable: the first",
         0,
         {{"coffee", 10}, {"rose", 1}},
         "coffee",
         "Send Coffee · 10 coins"},
        {"exactly the price", 10, {{"coffee", 10}}, "coffee", "Send Coffee · 10 coins"},
        {"empty list: nothing", 50, {}, "", "Send a gift"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GiftSheet s(env(), walletOf(walletBody(c.coins, c.gifts)), QStringLiteral("bob"));
        EXPECT_EQ(s.picked(), QString::fromLatin1(c.picked));
        EXPECT_EQ(s.sendText(), QString::fromUtf8(c.sendText));
        // Sending needs a pick, not enough coins: the case with 0 coins is still enabled, and only
        // the empty list is not.
        EXPECT_EQ(s.sendEnabled(), !c.gifts.empty());
        EXPECT_EQ(s.cards().size(), int(c.gifts.size()));
    }

    // Without a recipient the title stays neutral. The rose is picked at the start, which leaves
    // coffee as the unaffordable card and panda as an affordable one that is not picked.
    GiftSheet s(env(), walletOf(walletBody(5, {{"coffee", 10}, {"rose", 1}, {"panda", 3}})),
                std::nullopt);
    EXPECT_EQ(s.title(), QStringLiteral("Send a gift"));
    EXPECT_EQ(s.coinsText(), QStringLiteral("You have 5 coins"));
    // Builds the cards again on each call, so the checks after `pick` see the new state and not an
    // old copy.
    auto card = [&s](int i) { return s.cards()[i].toMap(); };
    EXPECT_EQ(card(0)["key"], QStringLiteral("gift-card-coffee"));
    EXPECT_EQ(card(0)["price"], QStringLiteral("10"));
    // A card is dimmed when it costs more than the wallet holds and is not the picked one. Coffee
    // at 10 against 5 coins is dimmed here and loses that once it is picked below.
    EXPECT_EQ(card(0)["dimmed"], true);
    EXPECT_EQ(card(1)["selected"], true);
    EXPECT_EQ(card(2)["name"], QStringLiteral("panda"));
    EXPECT_EQ(card(2)["affordable"], true);

    s.pick(QStringLiteral("coffee"));
    EXPECT_EQ(card(0)["selected"], true);
    EXPECT_EQ(card(0)["dimmed"], false) << "a picked card is never dimmed";
    EXPECT_EQ(card(1)["selected"], false);
    EXPECT_TRUE(s.sendEnabled()) << "sending stays open when the wallet cannot pay";
    s.pick(QStringLiteral("unicorn"));
    EXPECT_EQ(s.picked(), QStringLiteral("coffee")) << "only gifts on offer are picked";
    // The sheet answers with the picked id and closes at once, even though 5 coins cannot pay for
    // coffee. The shortage only comes out when the flow posts the gift.
    s.send();
    EXPECT_EQ(s.answer(), std::optional<QString>("coffee"));
    EXPECT_TRUE(s.isClosed());

    GiftSheet one(env(), walletOf(walletBody(1, {{"rose", 1}})), QStringLiteral("bob"));
    EXPECT_EQ(one.title(), QStringLiteral("Give a gift to @bob"));
    EXPECT_EQ(one.coinsText(), QStringLiteral("You have 1 coin"));
}

TEST_F(Gifts, ASentGiftIsConfirmedAndCarriesTheReelOrTheLive) {
    on("GET", "/v1/wallet", 200, walletBody(5, {{"rose", 1}}));
    on("POST", "/v1/gifts", 200, R"({"coins":4})");
    struct Case {
        const char* name;
        GiftTarget target;
        // Compared byte for byte, so the order of the keys counts as well as their values. A
        // reel's gift must carry no `live_id`, and a live's no `reel_id`.
        const char* body;
    } cases[] = {
        {"a reel's author", reelOf("bob"), R"({"gift":"rose","reel_id":"r1"})"},
        {"a live's host", GiftTarget{QStringLiteral("L1"), {}, {}},
         R"({"gift":"rose","live_id":"L1"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would find "Gift sent!" twice.
        said.clear();
        auto giving = give(c.target);
        ASSERT_TRUE(sheetShown());
        sheet()->send();
        EXPECT_EQ(kit::await(std::move(giving)), std::optional<QString>("rose"));
        // The request of the first case is still recorded, so only the last body belongs to this
        // one.
        EXPECT_EQ(bodies("POST", "/v1/gifts").last(), QByteArray(c.body));
        EXPECT_EQ(said, QStringList{"Gift sent!"});
    }
    EXPECT_TRUE(sticky.isEmpty());
}

TEST_F(Gifts, AWalletTooPoorGetsABarThatStaysAndLeadsToTheWallet) {
    on("GET", "/v1/wallet", 200, walletBody(5, {{"coffee", 10}, {"rose", 1}}));
    on("POST", "/v1/gifts", 402, R"({"error":"not_enough_coins"})");
    auto giving = give();
    ASSERT_TRUE(sheetShown());
    sheet()->pick(QStringLiteral("coffee"));
    sheet()->send();
    // The sheet did answer "coffee", but the flow's result tells what was given, and a refused
    // gift counts as none.
    EXPECT_EQ(kit::await(std::move(giving)), std::nullopt);
    EXPECT_TRUE(said.isEmpty()) << "no passing bar besides the one that stays";
    ASSERT_EQ(sticky.size(), 1);
    EXPECT_EQ(sticky[0].text, QStringLiteral("Not enough coins. Buy more in your wallet."));
    EXPECT_EQ(sticky[0].label, QStringLiteral("Wallet"));
    EXPECT_EQ(navigator.depth(), 0);
    // The page must be on the navigator as soon as the action returns; the next line does not wait
    // for it.
    sticky[0].run();
    ASSERT_EQ(navigator.depth(), 1);
    EXPECT_EQ(navigator.topKind(), QStringLiteral("wallet"));
    EXPECT_TRUE(qobject_cast<WalletScreen*>(navigator.top()));
}

TEST_F(Gifts, WhatEndsTheFlowBeforeOrInsteadOfSending) {
    struct Case {
        const char* name;
        int walletStatus;
        QByteArray wallet;
        // Also sets the expectation at the end of the loop: 200 marks a row where no gift may be
        // posted, any other status a row where exactly one is. A row with a gift that succeeds
        // does not fit this table.
        int giftStatus;
        // What the sheet's user does: "send", "wallet", "dismiss"; none: no sheet shows.
        const char* act;
        const char* said;
        bool walletPage;
    } cases[] = {
        {"the wallet does not load", 500, R"({"error":"x"})", 200, nullptr,
         "Something went wrong. Try again.", false},
        {"coins are for adults", 200, R"({"coins":50,"can_receive":false,"gifts":[]})", 200,
         nullptr, "Coins and gifts are for 18 and older.", false},
        {"the sheet closed", 200, walletBody(5, {{"rose", 1}}), 200, "dismiss", nullptr, false},
        {"the coins link", 200, walletBody(5, {{"rose", 1}}), 200, "wallet", nullptr, true},
        {"a refused gift", 200, walletBody(5, {{"rose", 1}}), 500, "send",
         "Something went wrong. Try again.", false},
        {"the daily limit", 200, walletBody(5, {{"rose", 1}}), 429, "send",
         "You've reached today's limit. Try again tomorrow.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        said.clear();
        front.clearRequests();
        on("GET", "/v1/wallet", c.walletStatus, c.wallet);
        // The error body is the same in every row, so the message has to follow from the status:
        // 429 gives the daily limit, 500 the general text.
        on("POST", "/v1/gifts", c.giftStatus, R"({"error":"x"})");
        auto giving = give();
        // Rows without an act must end by themselves; awaiting the task below would not finish if
        // a sheet did open.
        if (c.act) {
            ASSERT_TRUE(sheetShown());
            const QString act = QString::fromLatin1(c.act);
            if (act == u"send")
                sheet()->send();
            else if (act == u"wallet")
                sheet()->openWallet();
            else
                sheet()->dismiss();
        }
        if (c.walletPage) {
            // Opening the page is waited for, and popping it afterwards brings the depth back to 0
            // for the rows that follow.
            ASSERT_TRUE(until([&] { return navigator.depth() == 1; }));
            EXPECT_EQ(navigator.topKind(), QStringLiteral("wallet"));
            navigator.popToHome();
        }
        EXPECT_EQ(kit::await(std::move(giving)), std::nullopt);
        EXPECT_EQ(sheets.depth(), 0);
        EXPECT_EQ(said, c.said ? QStringList{QString::fromUtf8(c.said)} : QStringList{});
        EXPECT_EQ(asked("POST", "/v1/gifts"), c.giftStatus == 200 ? 0 : 1);
    }
    // None of these endings may use the bar that stays, not even the refused gift or the daily
    // limit.
    EXPECT_TRUE(sticky.isEmpty());
}

TEST_F(Gifts, ACallerGoneWhileTheWalletLoadsSeesNoSheet) {
    on("GET", "/v1/wallet", 200, walletBody(5, {{"rose", 1}}));
    // The delay keeps the wallet request open long enough for the caller to be destroyed before
    // the answer arrives.
    hold("GET", "/v1/wallet", std::chrono::milliseconds(300));
    auto gone = std::make_unique<QObject>();
    auto giving = showGiftSheet(gone.get(), giftEnv(), sheets, reelOf("bob"));
    // Must come before the await: the flow has already started, and it has to find its caller gone
    // when it resumes. It then ends silently, with no error message.
    gone.reset();
    EXPECT_EQ(kit::await(std::move(giving)), std::nullopt);
    EXPECT_EQ(sheets.depth(), 0);
    EXPECT_TRUE(said.isEmpty());
}

TEST_F(Gifts, TheHookOpensTheSheetOverThePlacedSheetsOnlyWhilePlaced) {
    on("GET", "/v1/wallet", 200, walletBody(5, {{"rose", 1}}));
    GiftTarget live{QStringLiteral("L1"), {}, {}};
    EXPECT_EQ(kit::await(openGiftSheet(&caller, *discover, live)), std::nullopt);
    EXPECT_EQ(asked("GET", "/v1/wallet"), 0) << "nothing placed, nothing asked";

    ProfilesEnv placed = giftEnv();
    // With no client of its own in the placed env, the sheet can only load its wallet through the
    // one handed to `openGiftSheet`.
    placed.discover = nullptr;
    giftSheetPlace().install(this, {&sheets, placed});
    auto giving = openGiftSheet(&caller, *discover, live);
    ASSERT_TRUE(sheetShown());
    EXPECT_EQ(sheet()->title(), QStringLiteral("Send a gift"));
    sheet()->dismiss();
    EXPECT_EQ(kit::await(std::move(giving)), std::nullopt);
    // The place is reached through a free function and still points at this fixture's host, so it
    // has to be given back before the fixture dies. The holder passed here must be the one that
    // installed it.
    giftSheetPlace().clearIfHeldBy(this);
    EXPECT_FALSE(giftSheetPlace().installed());
}

// ---- the wallet screen

TEST_F(Gifts, TheWalletStatesItsEarningsOnlyForThoseWhoMayReceive) {
    // `can_receive` decides what is shown, not the amounts: the first row has 9 earned and still
    // shows no earnings. With no minimum in the answer the payout text falls back to 300. In the
    // last row 7.5 earned splits into 5 payable and 2.5 bonus, and the 4 bonus coins are part of
    // the 12 in the balance.
    struct Case {
        const char* name;
        QByteArray wallet;
        const char* balance;
        bool earnings;
        const char* earned;
        const char* split; // none: hidden
        const char* bonus; // none: hidden
        const char* payout;
    } cases[] = {
        {"a minor", R"({"coins":3,"can_receive":false,"earned":9})", "3 coins", false, "", nullptr,
         nullptr, ""},
        {"whole earnings, no payout minimum given", R"({"coins":0,"can_receive":true,"earned":7,
           "share_percent":50})",
         "0 coins", true, "7 coins", nullptr, nullptr,
         "Only gifts bought with money can be paid out, from 300 USD. Payouts open later."},
        {"a fraction, bonus earnings and bonus coins",
         R"({"coins":12,"can_receive":true,"earned":7.5,"earned_bonus":2.5,
             "earned_payable":5,"bonus_coins":4,"payout_minimum_usd":50})",
         "12 coins", true, "7.5 coins",
         "5 from gifts bought with money · 2.5 from Varnok bonus (never paid out)",
         "4 of your coins are a bonus from Varnok: use them for gifts in Varnok; they are never "
         "money.",
         "Only gifts bought with money can be paid out, from 50 USD. Payouts open later."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        front.clearRequests();
        on("GET", "/v1/wallet", 200, c.wallet);
        on("GET", "/v1/wallet/gifts", 200, R"({"gifts":[]})");
        WalletScreen s(env());
        // Building the screen starts the load, so the answers are registered first. This check
        // comes before anything has waited for the reply.
        EXPECT_EQ(s.state(), QStringLiteral("loading"));
        ASSERT_TRUE(until([&] { return s.state() == QLatin1String("loaded"); }));
        EXPECT_EQ(s.title(), QStringLiteral("Wallet"));
        EXPECT_EQ(s.balanceText(), QString::fromLatin1(c.balance));
        EXPECT_EQ(s.showEarnings(), c.earnings);
        EXPECT_EQ(s.showAdultsOnly(), !c.earnings);
        if (!c.earnings) {
            EXPECT_EQ(s.adultsOnlyText(), QStringLiteral("Coins and gifts are for 18 and older."));
            EXPECT_FALSE(s.showSplit());
            EXPECT_FALSE(s.showBonus());
            EXPECT_EQ(asked("GET", "/v1/wallet/gifts"), 0) << "no received list for a minor";
            continue;
        }
        EXPECT_EQ(s.earnedText(), QString::fromLatin1(c.earned));
        EXPECT_EQ(s.showSplit(), c.split != nullptr);
        // Read as UTF-8 because of the middle dot, which Latin-1 would turn into two characters.
        EXPECT_EQ(s.splitText(), c.split ? QString::fromUtf8(c.split) : QString());
        EXPECT_EQ(s.showBonus(), c.bonus != nullptr);
        EXPECT_EQ(s.bonusText(), c.bonus ? QString::fromUtf8(c.bonus) : QString());
        EXPECT_EQ(s.payoutText(), QString::fromLatin1(c.payout));
        // The received list has a state of its own and may still be loading when the wallet is
        // loaded, so wait for it before counting its requests.
        ASSERT_TRUE(until([&] { return s.receivedState() == QLatin1String("empty"); }));
        EXPECT_EQ(s.noGiftsText(), QStringLiteral("No gifts yet."));
        EXPECT_EQ(asked("GET", "/v1/wallet/gifts"), 1);
    }
}

TEST_F(Gifts, ReceivedGiftsNameTheirSenderAndWhatTheyEarned) {
    on("GET", "/v1/wallet", 200, R"({"coins":1,"can_receive":true})");
    on("GET", "/v1/wallet/gifts", 200,
       R"({"gifts":[{"gift":"rose","earned":0.5,"from":"bob"},
                    {"gift":"star","earned":25,"from_varnok":true,"from":"bob"},
                    {"gift":"panda","earned":0.3},
                    {"gift":"lion","earned":12.25,"coins":1000,"at":"2026-01-01T00:00:00Z"}]})");
    WalletScreen s(env());
    ASSERT_TRUE(until([&] { return s.receivedState() == QLatin1String("list"); }));
    // Amounts show at most one decimal and drop a zero: 25 gives "+25" and 12.25 rounds up to
    // "+12.3". In the star row the flag for a gift from the service wins over the sender's name,
    // and a gift with no sender comes "from someone".
    struct Row {
        const char* name;
        const char* from;
        const char* plus;
    } rows[] = {
        {"Rose", "from @bob", "+0.5"},
        {"Star", "From Varnok", "+25"},
        {"panda", "from someone", "+0.3"},
        {"Lion", "from someone", "+12.3"},
    };
    const QVariantList got = s.received();
    // Stops the test on a wrong count, since the loop below indexes the list without checking.
    ASSERT_EQ(got.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QVariantMap row = got[i].toMap();
        // Keys come from the position, not the gift, so two gifts of the same kind would still get
        // different ones.
        EXPECT_EQ(row["key"], QStringLiteral("wallet-received-%1").arg(i));
        EXPECT_EQ(row["name"], QString::fromLatin1(rows[i].name)) << i;
        EXPECT_EQ(row["from"], QString::fromLatin1(rows[i].from)) << i;
        EXPECT_EQ(row["plus"], QString::fromLatin1(rows[i].plus)) << i;
    }
}

TEST_F(Gifts, AFailedLoadShowsLoadFailedForTheWalletAndNothingForTheGifts) {
    on("GET", "/v1/wallet", 500, R"({"error":"x"})");
    {
        // The inner scope ends this screen before the answers change, so the next one starts from
        // a fresh load.
        WalletScreen s(env());
        ASSERT_TRUE(until([&] { return s.state() == QLatin1String("failed"); }));
        EXPECT_EQ(s.failedText(), t().loadFailed());
        // Both flags stay off: without a wallet the screen cannot tell whether the user may
        // receive, so it shows neither the earnings nor the adults-only text.
        EXPECT_FALSE(s.showEarnings());
        EXPECT_FALSE(s.showAdultsOnly());
    }
    on("GET", "/v1/wallet", 200, R"({"coins":1,"can_receive":true})");
    on("GET", "/v1/wallet/gifts", 500, R"({"error":"x"})");
    WalletScreen s(env());
    ASSERT_TRUE(until([&] { return s.receivedState() == QLatin1String("failed"); }));
    EXPECT_TRUE(s.received().isEmpty());
    // A failed gift list stays in its own section and must not pull the loaded wallet down with
    // it.
    EXPECT_EQ(s.state(), QStringLiteral("loaded"));
}

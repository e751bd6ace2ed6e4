// Coins and gifts over the real local server: a gift given from the reel viewer's gift button
// through the shell's wiring, a wallet too poor for the gift led to the wallet by the bar that
// stays, and the receiver's wallet with the earning and the gift.
#include "discover/ui/reel_sheets.h"
#include "discover/viewer/reel_page.h"
#include "kit/manual_clock.h"
#include "media/video_player.h"
#include "profiles_e2e.h"
#include "profiles_public/wallet/gift_sheet.h"
#include "profiles_public/wallet/wallet_screen.h"
#include "shell/app_navigator.h"
#include "shell/reels_wiring.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct WalletRoads : ProfileRoads {
    kit::ManualClock clock;
    SnackMessenger snacks{clock};

    void grant(const QString& account, int coins) {
        const Json body = {{"account_id", account.toStdString()}, {"coins", coins}};
        int status = 0;
        server.dev("POST", "/dev/discover/wallet", &body, &status);
        ASSERT_EQ(status, 204);
    }
    Reel publishReel(DiscoverApi& discover) {
        return kit::await(discover.reel(publishApproved(server, discover, "Morning light")));
    }
};

} // namespace

TEST_F(WalletRoads, AGiftFromTheReelViewerSpendsCoinsAndShowsInTheAuthorsWallet) {
    QString aliceAccount, bobAccount;
    auto alice = client("+15556200001", "alice_e2e", "alice_e2e", &aliceAccount);
    auto bob = client("+15556200002", "bob_e2e", "bob_e2e", &bobAccount);
    grant(aliceAccount, 5);
    auto reel = std::make_shared<SharedReel>(publishReel(*bob));

    ReelsWiring::Parts parts;
    parts.navigator = &navigator;
    parts.client = alice;
    parts.clock = &clock;
    parts.timers = &clock;
    parts.say = [this](const QString& text) { said << text; };
    parts.snacks = &snacks;
    ReelsWiring wiring(std::move(parts));
    ReelSheetHost& sheets = wiring.sheets();
    auto sheet = [&sheets] { return qobject_cast<GiftSheet*>(sheets.model()); };
    const ReelPageContext page = wiring.pageContext(QStringLiteral("foryou"));
    ASSERT_TRUE(bool(page.openGift));

    // The gift button: the sheet names the author and picks what five coins can pay.
    page.openGift(reel);
    ASSERT_TRUE(until([&] { return sheet() != nullptr; }));
    EXPECT_EQ(sheet()->title(), QStringLiteral("Give a gift to @bob_e2e"));
    EXPECT_EQ(sheet()->picked(), QStringLiteral("rose"));
    EXPECT_EQ(sheet()->coinsText(), QStringLiteral("You have 5 coins"));

    // Ten coins are more than she has: the bar stays until dismissed, and its action opens the
    // wallet with her five coins.
    sheet()->pick(QStringLiteral("coffee"));
    sheet()->send();
    ASSERT_TRUE(until([&] { return snacks.shown() && snacks.hasAction(); }));
    EXPECT_EQ(snacks.text(), QStringLiteral("Not enough coins. Buy more in your wallet."));
    EXPECT_EQ(snacks.actionLabel(), QStringLiteral("Wallet"));
    clock.advance(10min);
    EXPECT_TRUE(snacks.shown());
    EXPECT_EQ(navigator.depth(), 0);
    snacks.act();
    EXPECT_FALSE(snacks.shown());
    ASSERT_TRUE(until([&] { return navigator.topKind() == QLatin1String("wallet"); }));
    auto* wallet = qobject_cast<WalletScreen*>(navigator.top());
    ASSERT_NE(wallet, nullptr);
    ASSERT_TRUE(until([&] { return wallet->state() == QLatin1String("loaded"); }));
    EXPECT_EQ(wallet->balanceText(), QStringLiteral("5 coins"));
    navigator.popToHome();

    // A rose goes through and costs one coin.
    page.openGift(reel);
    ASSERT_TRUE(until([&] { return sheet() != nullptr; }));
    sheet()->send();
    ASSERT_TRUE(until([&] { return said.contains(QStringLiteral("Gift sent!")); }));
    EXPECT_EQ(kit::await(alice->wallet()).coins, 4);

    // Bob's wallet: half the rose earned, and the rose from Alice.
    ProfilesEnv bobs;
    bobs.discover = bob.get();
    WalletScreen received(bobs);
    ASSERT_TRUE(until([&] { return received.receivedState() == QLatin1String("list"); }));
    EXPECT_EQ(received.earnedText(), QStringLiteral("0.5 coins"));
    const QVariantList rows = received.received();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toMap()["name"], QStringLiteral("Rose"));
    EXPECT_EQ(rows[0].toMap()["from"], QStringLiteral("from @alice_e2e"));
    EXPECT_EQ(rows[0].toMap()["plus"], QStringLiteral("+0.5"));
}

TEST_F(WalletRoads, AWalletThatFailsAtTheSheetSendsNothing) {
    QString aliceAccount, bobAccount;
    auto alice = client("+15556200003", "alice_e2e", "alice_e2e", &aliceAccount);
    auto bob = client("+15556200004", "bob_e2e", "bob_e2e", &bobAccount);
    grant(aliceAccount, 5);
    const Reel reel = publishReel(*bob);
    failNext("GET /discover/v1/wallet", 500, "boom");
    ReelSheetHost sheets;
    QObject caller;
    GiftTarget target;
    target.reelId = reel.id;
    EXPECT_EQ(kit::await(showGiftSheet(&caller, env(*alice), sheets, target)), std::nullopt);
    EXPECT_EQ(said, QStringList{"Something went wrong. Try again."});
    EXPECT_EQ(sheets.depth(), 0);
    for (const kit::RecordedRequest& r : proxy->requests())
        EXPECT_NE(r.target, "/discover/v1/gifts");
}

/*
 * Loads the wallet and, when earnings are shown, the gifts received, and turns both into text for
 * the page. The constructor starts loadWallet(), which waits for loadReceived() as its second
 * stage. Each stage has its own optional result and failure flag, so state() and receivedState()
 * report them separately, and each emits changed() when its result is stored.
 */
#include "profiles_public/wallet/wallet_screen.h"

#include "discover/discover_api.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"
#include "profiles_public/wallet/coins_text.h"
#include "profiles_public/wallet/gifts.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <algorithm>
#include <climits>

namespace {

// A count as the texts take it; the server's integers are wider.
int shown(int64_t n) {
    // Clamps instead of casting straight away: 3000000000 is shown as 2147483647, where a plain
    // cast would give a negative number.
    return int(std::clamp<int64_t>(n, INT_MIN, INT_MAX));
}

} // namespace

WalletScreen::WalletScreen(ProfilesEnv env, QObject* parent)
    : QObject(parent)
    , env_(std::move(env)) {
    detach(this, loadWallet(), QStringLiteral("wallet load"));
}

WalletScreen::~WalletScreen() = default;

QCoro::Task<void> WalletScreen::loadWallet() {
    // Without a client the screen goes straight to "failed". Called from the constructor, this
    // happens before anything can be connected to changed().
    if (!env_.discover) {
        walletFailed_ = true;
        co_return;
    }
    QPointer<WalletScreen> self(this);
    std::optional<WalletInfo> wallet;
    try {
        auto loading = env_.discover->wallet();
        wallet = co_await std::move(loading);
    } catch (...) {
    }
    // The page may have been closed during the wait, and the members would be gone with it.
    if (!self)
        co_return;
    walletFailed_ = !wallet;
    wallet_ = std::move(wallet);
    // Emitted before the second load starts, so the balance does not wait for the list of gifts.
    emit changed();
    // The received gifts show only with the earnings, and load once they are first shown.
    if (showEarnings()) {
        auto receiving = loadReceived();
        co_await std::move(receiving);
    }
}

// A failure here marks only the list of gifts as failed; the wallet above it stays loaded.
QCoro::Task<void> WalletScreen::loadReceived() {
    QPointer<WalletScreen> self(this);
    std::optional<QList<GiftReceived>> gifts;
    try {
        auto loading = env_.discover->giftsReceived();
        gifts = co_await std::move(loading);
    } catch (...) {
    }
    if (!self)
        co_return;
    receivedFailed_ = !gifts;
    received_ = std::move(gifts);
    emit changed();
}

QString WalletScreen::title() const {
    return env_.texts().wallet();
}

QString WalletScreen::state() const {
    if (walletFailed_)
        return QStringLiteral("failed");
    return wallet_ ? QStringLiteral("loaded") : QStringLiteral("loading");
}

QString WalletScreen::failedText() const {
    return env_.texts().loadFailed();
}

QString WalletScreen::balanceText() const {
    return wallet_ ? env_.texts().coinsBalance(shown(wallet_->coins)) : QString();
}

QString WalletScreen::adultsOnlyText() const {
    return env_.texts().adultsOnlyCoins();
}

QString WalletScreen::earnedTitle() const {
    return env_.texts().earnedTitle();
}

QString WalletScreen::earnedText() const {
    // Earnings can have a fraction and go through coinsText(), while the balance is a whole count
    // and goes through shown().
    return wallet_ ? env_.texts().earnedCoins(coinsText(wallet_->earned)) : QString();
}

QString WalletScreen::shareNote() const {
    return wallet_ ? env_.texts().creatorShareNote(shown(wallet_->sharePercent)) : QString();
}

QString WalletScreen::splitText() const {
    // Both amounts are read straight from wallet_, so showSplit() must be true only with a loaded
    // wallet; showBonus() carries the same duty below.
    return showSplit() ? env_.texts().earnedSplit(coinsText(wallet_->earnedPayable),
                                                  coinsText(wallet_->earnedBonus))
                       : QString();
}

QString WalletScreen::payoutText() const {
    return wallet_ ? env_.texts().payoutRule(shown(wallet_->payoutMinimumUsd)) : QString();
}

QString WalletScreen::bonusText() const {
    return showBonus() ? env_.texts().bonusCoinsNote(shown(wallet_->bonusCoins)) : QString();
}

QString WalletScreen::receivedTitle() const {
    return env_.texts().giftsReceivedTitle();
}

QString WalletScreen::receivedState() const {
    // The flag is asked first, because received_ is empty after a failure as well as before the
    // load. A wallet whose earnings are not shown never starts that load and stays at "loading".
    if (receivedFailed_)
        return QStringLiteral("failed");
    if (!received_)
        return QStringLiteral("loading");
    return received_->isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

QString WalletScreen::noGiftsText() const {
    return env_.texts().noGiftsYet();
}

QVariantList WalletScreen::received() const {
    QVariantList out;
    if (!received_)
        return out;
    const DiscoverL10n& t = env_.texts();
    // Numbers the rows from 0, so two identical gifts from one sender still get different keys,
    // "wallet-received-0" and "wallet-received-1".
    int i = 0;
    for (const GiftReceived& g : *received_) {
        // The service's own gift says so even when it names a sender.
        const QString from = g.fromVarnok ? t.giftFromVarnok()
                             : g.from     ? t.giftFrom(*g.from)
                                          : t.giftFromSomeone();
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("wallet-received-%1").arg(i++)},
                           {QStringLiteral("gift"), g.gift},
                           {QStringLiteral("name"), giftName(t, g.gift)},
                           {QStringLiteral("from"), from},
                           {QStringLiteral("plus"), QLatin1Char('+') + coinsText(g.earned)}};
    }
    return out;
}

// Yields once the page has gone, which lets the gift flow wait for it. A missing client needs no
// test here, as loadWallet() then marks the screen as failed.
QCoro::Task<void> openWallet(ProfilesEnv env) {
    auto opening = env.pushAndWait(QStringLiteral("wallet"), new WalletScreen(env));
    co_await std::move(opening);
}

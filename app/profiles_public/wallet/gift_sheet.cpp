/*
 * Runs the giving of a gift from the wallet load to the closing message. openGiftSheet() takes the
 * placed sheets and passes them to showGiftSheet(), which loads the wallet, shows a GiftSheet over
 * it and acts on the answer the sheet leaves behind. That answer is one string, either a gift id
 * or kWallet, and stays empty when the sheet is dismissed. Objects owned elsewhere are held by
 * QPointer, since they may go during a wait.
 */
#include "profiles_public/wallet/gift_sheet.h"

#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"
#include "profiles_public/wallet/gifts.h"
#include "profiles_public/wallet/wallet_screen.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

namespace {

// The pointer must not be null, as rethrowing a null one is undefined; the caller asks only after
// a failure.
bool isNotEnoughCoins(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const NotEnoughCoins&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The first gift the coins cover, else the first gift; none for an empty list.
std::optional<QString> initialPick(const WalletInfo& wallet) {
    // Takes list order, not price: with 30 coins and gifts at 50, 10 and 20 it picks the one at
    // 10. With 5 coins none is covered and the one at 50 is picked.
    for (const WalletGift& g : wallet.gifts)
        if (wallet.coins >= g.coins)
            return g.id;
    if (!wallet.gifts.isEmpty())
        return wallet.gifts.front().id;
    return std::nullopt;
}

} // namespace

// picked_ is worked out from the member wallet_, as the parameter has been moved from by then.
// This relies on wallet_ being declared before picked_.
GiftSheet::GiftSheet(ProfilesEnv env, WalletInfo wallet, std::optional<QString> recipient,
                     QObject* parent)
    : SheetModel(parent)
    , env_(std::move(env))
    , wallet_(std::move(wallet))
    , recipient_(std::move(recipient))
    , picked_(initialPick(wallet_)) {}

GiftSheet::~GiftSheet() = default;

QString GiftSheet::title() const {
    const DiscoverL10n& t = env_.texts();
    return recipient_ ? t.giftTo(env_.handle(*recipient_)) : t.sendGift();
}

QVariantList GiftSheet::cards() const {
    const DiscoverL10n& t = env_.texts();
    QVariantList out;
    for (const WalletGift& g : wallet_.gifts) {
        const bool selected = picked_ == g.id;
        // Affordable and selected are independent: a picked gift that costs too much is not
        // dimmed, so the selection stays visible.
        const bool affordable = wallet_.coins >= g.coins;
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("gift-card-") + g.id},
                           {QStringLiteral("id"), g.id},
                           {QStringLiteral("name"), giftName(t, g.id)},
                           {QStringLiteral("price"), QString::number(g.coins)},
                           {QStringLiteral("selected"), selected},
                           {QStringLiteral("affordable"), affordable},
                           {QStringLiteral("dimmed"), !affordable && !selected}};
    }
    return out;
}

// The pointer leads into wallet_.gifts and holds as long as that list is not changed.
const WalletGift* GiftSheet::pickedGift() const {
    if (!picked_)
        return nullptr;
    for (const WalletGift& g : wallet_.gifts)
        if (g.id == *picked_)
            return &g;
    return nullptr;
}

QString GiftSheet::sendText() const {
    const DiscoverL10n& t = env_.texts();
    const WalletGift* g = pickedGift();
    return g ? t.sendGiftCoins(giftName(t, g->id), countForm(g->coins)) : t.sendGift();
}

QString GiftSheet::coinsText() const {
    return env_.texts().coinsYouHave(countForm(wallet_.coins));
}

void GiftSheet::pick(const QString& id) {
    // Picking the same gift again emits nothing, and a closed sheet keeps its choice.
    if (isClosed() || picked_ == id)
        return;
    // An id that is not in the wallet is ignored, so picked_ always names a gift on offer.
    for (const WalletGift& g : wallet_.gifts)
        if (g.id == id) {
            picked_ = id;
            emit changed();
            return;
        }
}

// The price is not compared with the balance here; a refusal for too few coins is handled in
// showGiftSheet() after the sheet has closed.
void GiftSheet::send() {
    if (picked_)
        closeWith(*picked_);
}

void GiftSheet::openWallet() {
    closeWith(QString::fromLatin1(kWallet));
}

// The first answer wins. It is stored before finish(), because the waiting flow reads answer()
// once the sheet is done.
void GiftSheet::closeWith(QString answer) {
    if (isClosed())
        return;
    answer_ = std::move(answer);
    finish();
}

QCoro::Task<std::optional<QString>> showGiftSheet(QPointer<QObject> context, ProfilesEnv env,
                                                  ReelSheetHost& sheets, GiftTarget target) {
    if (!env.discover)
        co_return std::nullopt;
    // Taken before the first wait, while the client and the host are still known to exist.
    QPointer<DiscoverApi> client(env.discover);
    QPointer<ReelSheetHost> host(&sheets);
    std::optional<WalletInfo> wallet;
    std::exception_ptr failure;
    try {
        auto loading = client->wallet();
        wallet = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!wallet) {
        env.say(errorText(env.texts(), failure));
        co_return std::nullopt;
    }
    // The asking object, the client or the sheets may have gone while the wallet loaded; the flow
    // then ends without a message.
    if (!context || !client || !host)
        co_return std::nullopt;
    if (!wallet->canReceive) {
        env.say(env.texts().adultsOnlyCoins());
        co_return std::nullopt;
    }

    // The coroutine owns the sheet and lends it to the host, so the answer can still be read after
    // the sheet has closed.
    auto sheet = std::make_unique<GiftSheet>(env, std::move(*wallet), target.recipient);
    auto showing = host->show(QStringLiteral("giftSheet"), sheet.get());
    co_await std::move(showing);
    const std::optional<QString> answer = sheet->answer();
    if (!answer || !client)
        co_return std::nullopt;
    // Has to come before the sending, or "#wallet" would go out as a gift id.
    if (*answer == QLatin1String(GiftSheet::kWallet)) {
        auto opening = openWallet(env);
        co_await std::move(opening);
        co_return std::nullopt;
    }

    // failure is still null here, since a failed wallet load returned earlier; after this block it
    // tells only of the sending.
    try {
        auto sending = client->sendGift(*answer, target.liveId, target.reelId);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    const DiscoverL10n& t = env.texts();
    if (!failure) {
        env.say(t.giftSent());
        co_return answer;
    }
    if (isNotEnoughCoins(failure)) {
        // The bar may outlive the client; its wallet then opens nothing.
        env.sayWithAction(t.notEnoughCoins(), t.wallet(), [env, client] {
            if (client && env.navigator)
                detach(env.navigator, openWallet(env), QStringLiteral("wallet"));
        });
    } else {
        env.say(errorText(t, failure));
    }
    co_return std::nullopt;
}

// One hook for the whole program, created at the first call.
ShellHook<GiftSheetPlace>& giftSheetPlace() {
    static ShellHook<GiftSheetPlace> hook;
    return hook;
}

QCoro::Task<std::optional<QString>> openGiftSheet(QPointer<QObject> context, DiscoverApi& client,
                                                  GiftTarget target) {
    const GiftSheetPlace& place = giftSheetPlace().value();
    if (!giftSheetPlace().installed() || !place.sheets)
        co_return std::nullopt;
    // Works on a copy, so the caller's client replaces the placed one for this sheet only.
    ProfilesEnv env = place.env;
    env.discover = &client;
    auto showing =
        showGiftSheet(std::move(context), std::move(env), *place.sheets, std::move(target));
    co_return co_await std::move(showing);
}

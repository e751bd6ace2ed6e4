/*
 * Backs the ad settings: a tile that runs a given callback, and a page that lists blocked
 * businesses and unblocks them. load() fills the list or sets the failure flag, and state() and
 * rows() are worked out from those two on each read, so changed() must follow every change to
 * them. The invokable methods only detach the coroutines that do the work. After close() a late
 * answer no longer touches the page, though a finished unblock still reaches the shared AdsMemory.
 */
#include "discover/ads/ads_settings_page.h"

#include "discover/ads/ad_actions.h"
#include "discover/ads/ads_memory.h"
#include "discover/ads_info_url.h"
#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/ads/ads_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

QString adsInfoUrl() {
    return QString::fromLatin1(kAdsInfoUrl);
}

AdsSettingsTile::AdsSettingsTile(const AdsL10n& ads, std::function<void()> open, QObject* parent)
    : QObject(parent)
    , ads_(ads)
    , open_(std::move(open)) {}

QString AdsSettingsTile::title() const {
    return ads_.adsSettingsTitle();
}
QString AdsSettingsTile::hint() const {
    return ads_.adsSettingsHint();
}
void AdsSettingsTile::open() {
    if (open_)
        open_();
}

AdsSettingsPage::AdsSettingsPage(DiscoverApi& client, const AdsL10n& ads, const DiscoverL10n& texts,
                                 Say say, QObject* parent)
    : QObject(parent)
    , client_(&client)
    , ads_(ads)
    , texts_(texts)
    , say_(std::move(say)) {}

AdsSettingsPage::~AdsSettingsPage() = default;

// The failure flag is checked first, because an older list may still be held beneath it. An unset
// list means nothing has been read yet, which differs from a list that was read and is empty.
QString AdsSettingsPage::state() const {
    if (failed_)
        return QStringLiteral("failed");
    if (!blocked_)
        return QStringLiteral("loading");
    return blocked_->isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

QString AdsSettingsPage::title() const {
    return ads_.adsSettingsTitle();
}
QString AdsSettingsPage::backText() const {
    return texts_.back();
}
QString AdsSettingsPage::intro() const {
    return ads_.adsSettingsIntro();
}
QString AdsSettingsPage::learnMore() const {
    return ads_.adsLearnMore();
}
QString AdsSettingsPage::blockedTitle() const {
    return ads_.adsBlockedTitle();
}
QString AdsSettingsPage::failedText() const {
    return ads_.adsLoadFailed();
}
QString AdsSettingsPage::emptyText() const {
    return ads_.adsBlockedEmpty();
}
QString AdsSettingsPage::unblockText() const {
    return ads_.adsUnblock();
}

// Follows state(): no rows while loading or failed, even if an older list is held.
QVariantList AdsSettingsPage::rows() const {
    QVariantList out;
    if (failed_ || !blocked_)
        return out;
    for (const BlockedAdvertiser& b : *blocked_)
        out << QVariantMap{
            {QStringLiteral("id"), b.id},
            {QStringLiteral("key"), QStringLiteral("ads-blocked-") + b.id},
            {QStringLiteral("unblockKey"), QStringLiteral("ads-unblock-") + b.id},
            {QStringLiteral("name"), b.name},
            {QStringLiteral("handle"), b.handle ? isolatedHandle(texts_, *b.handle) : QString()}};
    return out;
}

QCoro::Task<void> AdsSettingsPage::load() {
    QPointer<AdsSettingsPage> self(this);
    if (!client_)
        co_return;
    try {
        auto reading = DiscoverAds(*client_).blockedAdvertisers();
        QList<BlockedAdvertiser> list = co_await reading;
        // The page may have been destroyed during the wait, so self is tested before closed_,
        // which is a member.
        if (!self || closed_)
            co_return;
        blocked_ = std::move(list);
        failed_ = false;
    } catch (...) {
        if (!self || closed_)
            co_return;
        // The list held before stays, hidden while the flag is set.
        failed_ = true;
    }
    emit changed();
}

QCoro::Task<void> AdsSettingsPage::unblock(QString id) {
    QPointer<AdsSettingsPage> self(this);
    QPointer<DiscoverApi> client = client_;
    if (!client)
        co_return;
    const Say say = say_;
    // Looked up before the request, as the list may be replaced while it runs. An id that is not
    // in the list leaves the name empty, and the request is sent all the same.
    QString name;
    for (const BlockedAdvertiser& b : blocked_.value_or(QList<BlockedAdvertiser>()))
        if (b.id == id)
            name = b.name;
    try {
        auto unblocking = DiscoverAds(*client).blockAdvertiser(id, false);
        co_await unblocking;
    } catch (...) {
        if (say)
            say(ads_.adsError());
        co_return;
    }
    // Done before the check on the page, so the advertiser's ads may show again even if the user
    // has already left.
    if (client)
        adsMemory(*client).block(id, false);
    if (!self || closed_)
        co_return;
    // The row is removed locally without reading the list again; removing the last one turns the
    // state from "list" to "empty".
    if (blocked_)
        blocked_->removeIf([&](const BlockedAdvertiser& b) { return b.id == id; });
    emit changed();
    if (say)
        say(ads_.adsUnblocked(name));
}

void AdsSettingsPage::reload() {
    detach(this, load(), QStringLiteral("Loading blocked businesses"));
}

void AdsSettingsPage::unblockNow(const QString& id) {
    detach(this, unblock(id), QStringLiteral("Unblocking a business"));
}

void AdsSettingsPage::openLearnMore() {
    auto open = []() -> QCoro::Task<void> {
        auto opening = adsOpenExternal()(adsInfoUrl());
        co_await opening;
    };
    // The empty handler keeps a failure quiet, and the opener's yes or no is not looked at either.
    detach(this, open(), QStringLiteral("Opening the ads information page"), [](const auto&) {});
}

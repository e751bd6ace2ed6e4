/*
 * Runs the ad code against a local proxy and keeps what it sent and said, so tests can check both.
 * AdsWorld first answers any request with 200 and an empty object; a test sets other replies with
 * on() before it starts an action. surface() then lends the client, the sheets and two recording
 * callbacks to that action, and count(), target() and body() read back what reached the proxy. The
 * surface only borrows from the world, so an action has to end before its world does.
 */
#pragma once

// What the ads tests share: a client behind an answering proxy, both catalogues in English, an
// ad surface whose snack bar and profile pushes are recorded, and sponsored reels.
#include "discover/ads/ad_actions.h"
#include "discover/discover_api.h"
#include "discover/ui/reel_sheets.h"
#include "discover/ui/shared_reel.h"
#include "kit/recording_proxy.h"
#include "l10n/ads/ads_l10n.h"
#include "l10n/discover/discover_l10n.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <memory>

namespace ads_support {

// Built on first use and kept until the program ends, so tests can hold the reference.
inline const DiscoverL10n& discoverEnglish() {
    static const std::unique_ptr<DiscoverL10n> texts =
        lookupDiscoverL10n(Locale(QStringLiteral("en")));
    return *texts;
}

inline const AdsL10n& adsEnglish() {
    static const std::unique_ptr<AdsL10n> texts = lookupAdsL10n(Locale(QStringLiteral("en")));
    return *texts;
}

// The author is Shop and the advertiser Shop Co, so a test can tell which name was shown. Address,
// account and handle are not set here.
inline Reel sponsoredReel(const QString& id, const QString& adId, const QString& advertiser,
                          const QString& button = QStringLiteral("website")) {
    Reel r;
    r.id = id;
    r.sponsored = true;
    r.author.displayName = QStringLiteral("Shop");
    r.caption = QStringLiteral("Buy");
    r.videoUrl = QStringLiteral("https://cdn.example/") + id + QStringLiteral(".mp4");
    Ad ad;
    ad.id = adId;
    ad.advertiserId = advertiser;
    ad.advertiserName = QStringLiteral("Shop Co");
    ad.button = button;
    ad.media = QStringLiteral("video");
    // Contains a space on purpose, which makes the encoding in the request visible as t+k.
    ad.whyToken = QStringLiteral("t k");
    r.ad = ad;
    return r;
}

// The callbacks and the client refer to members of this object, so it has to stay where it was
// built. The proxy is declared before the client and therefore outlives it.
struct AdsWorld {
    kit::RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api;
    ReelSheetHost sheets;
    QObject screen;
    QStringList said;
    QStringList profiles;

    AdsWorld() {
        proxy.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{200, "{}", {}});
        api = std::make_unique<DiscoverApi>(
            proxy.url() + QStringLiteral("/discover"),
            []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
    }
    // Adds the /discover part of the client's base address, so tests write paths from /v1 on.
    void on(const char* method, const QByteArray& target, int status, QByteArray body = "{}") {
        proxy.answer(kit::RecordingProxy::methodAndTarget(method, "/discover" + target),
                     kit::ProxyAnswer{status, std::move(body), {}});
    }
    AdSurface surface() {
        return AdSurface{*api,
                         sheets,
                         adsEnglish(),
                         discoverEnglish(),
                         &screen,
                         [this](const QString& t) { said << t; },
                         [this](const QString& h) { profiles << h; },
                         QStringLiteral("de_AT")};
    }
    // Matches the beginning of the target: "/v1/ads/" counts all ad routes, and a full path also
    // counts requests with a query behind it.
    int count(const QByteArray& method, const QByteArray& targetStart) const {
        int n = 0;
        for (const auto& r : proxy.requests())
            if (r.method == method && r.target.startsWith("/discover" + targetStart))
                ++n;
        return n;
    }
    // Gives the first match in the proxy's order, or an empty value if there is none.
    QByteArray target(const QByteArray& method, const QByteArray& targetStart) const {
        for (const auto& r : proxy.requests())
            if (r.method == method && r.target.startsWith("/discover" + targetStart))
                return r.target;
        return {};
    }
    QByteArray body(const QByteArray& method, const QByteArray& targetStart) const {
        for (const auto& r : proxy.requests())
            if (r.method == method && r.target.startsWith("/discover" + targetStart))
                return r.body;
        return {};
    }
};

} // namespace ads_support

#pragma once

#include "discover/reel_records.h"
#include "platform/json_fwd.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class DiscoverApi;

// Why an ad was shown.
struct AdWhy {
    QString advertiser;
    QString paidBy;
    QStringList matched;
    bool privateDataUsed = false;
    QString note;

    static AdWhy fromJson(const Json& object);
};

struct BlockedAdvertiser {
    QString id; // "null" when the server named none
    QString name;
    std::optional<QString> handle;

    static BlockedAdvertiser fromJson(const Json& object);
};

// The ad operations over a Discover client, acting as its profile.
class DiscoverAds {
public:
    explicit DiscoverAds(DiscoverApi& api)
        : api_(api) {}

    QCoro::Task<void> adImpression(QString adId);
    QCoro::Task<void> adTap(QString adId);
    QCoro::Task<void> hideAd(QString adId);
    QCoro::Task<void> reportAd(QString adId, QString reason);
    QCoro::Task<void> blockAdvertiser(QString advertiserId, bool on);
    QCoro::Task<AdWhy> whyAd(Ad ad, QString language);
    QCoro::Task<QList<BlockedAdvertiser>> blockedAdvertisers();

private:
    DiscoverApi& api_;
};

#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class DiscoverApi;
struct Reel;

// The ads one account hid and the advertisers it blocked, for the life of its Discover client:
// the viewer, the search card and the ad menu share it, so a hide takes the ad away at once.
class AdsMemory final : public QObject {
    Q_OBJECT
public:
    explicit AdsMemory(QObject* parent = nullptr);

    void hide(const QString& adId);
    void block(const QString& advertiserId, bool on);

    const QSet<QString>& hidden() const { return hidden_; }
    const QSet<QString>& blocked() const { return blocked_; }

    // A sponsored reel without an ad, with a hidden ad or from a blocked advertiser.
    bool gone(const Reel& reel) const;

signals:
    void changed();

private:
    QSet<QString> hidden_;
    QSet<QString> blocked_;
};

// The memory of that client, made on first use as its child, so it goes with the client.
AdsMemory& adsMemory(DiscoverApi& client);

// The language the ad requests name: the screen's catalogue language mapped onto the app's
// fourteen, "en" when the screen has none.
QString adsLanguage(const QString& localeName);

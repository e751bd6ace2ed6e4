#pragma once

#include "discover/discover_ads.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

class AdsL10n;
class DiscoverApi;
class DiscoverL10n;

// The ads information page, configured at build time; the learn-more text names the same one.
QString adsInfoUrl();

// The row on the privacy page that opens the ad settings.
class AdsSettingsTile final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
public:
    AdsSettingsTile(const AdsL10n& ads, std::function<void()> open, QObject* parent = nullptr);
    QString title() const;
    QString hint() const;
    Q_INVOKABLE void open();

private:
    const AdsL10n& ads_;
    std::function<void()> open_;
};

// How ads are chosen, and the businesses whose ads the user blocked, each with Unblock.
class AdsSettingsPage final : public QObject {
    Q_OBJECT
    // "loading", "failed", "empty" or "list"
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString learnMore READ learnMore CONSTANT)
    Q_PROPERTY(QString blockedTitle READ blockedTitle CONSTANT)
    Q_PROPERTY(QString failedText READ failedText CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString unblockText READ unblockText CONSTANT)
    // Per business: "id", "key", "unblockKey", "name", "handle" (empty for none).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    using Say = std::function<void(const QString&)>;

    AdsSettingsPage(DiscoverApi& client, const AdsL10n& ads, const DiscoverL10n& texts, Say say,
                    QObject* parent = nullptr);
    ~AdsSettingsPage() override;

    QCoro::Task<void> load();
    QCoro::Task<void> unblock(QString id);
    Q_INVOKABLE void reload();
    Q_INVOKABLE void unblockNow(const QString& id);
    Q_INVOKABLE void openLearnMore();
    Q_INVOKABLE void close() { closed_ = true; }

    QString state() const;
    QString title() const;
    QString backText() const;
    QString intro() const;
    QString learnMore() const;
    QString blockedTitle() const;
    QString failedText() const;
    QString emptyText() const;
    QString unblockText() const;
    QVariantList rows() const;

    const std::optional<QList<BlockedAdvertiser>>& blocked() const { return blocked_; }

signals:
    void changed();

private:
    QPointer<DiscoverApi> client_;
    const AdsL10n& ads_;
    const DiscoverL10n& texts_;
    Say say_;
    bool closed_ = false;
    bool failed_ = false;
    std::optional<QList<BlockedAdvertiser>> blocked_;
};

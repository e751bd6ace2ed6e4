#pragma once

#include "discover/live_records.h"
#include "profiles_public/profiles_env.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <exception>
#include <functional>
#include <optional>

class AppLifecycle;

// The text of a refused application, by the server's code.
QString verifiedErrorText(const DiscoverL10n& texts, const std::exception_ptr& failure);

// Opens an address outside the app when it is https, or http to a loopback host (the local
// server's page); anything else opens nothing and yields false.
bool openCheckPage(const QUrl& url, const std::function<bool(const QUrl&)>& opener);

// Applying for the verified badge: the status the server keeps, reloaded whenever the app comes
// back to the front, and the check step for a person or a business.
class VerifiedScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    // "loading", "failed" or "loaded"; a reload keeps what was shown until it ends.
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString failedText READ failedText CONSTANT)
    Q_PROPERTY(QString refreshText READ refreshText CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    // Per point: icon, text.
    Q_PROPERTY(QVariantList points READ points CONSTANT)
    Q_PROPERTY(QString statusLabel READ statusLabel CONSTANT)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool badge READ badge NOTIFY changed)
    Q_PROPERTY(QString reasonText READ reasonText NOTIFY changed)
    Q_PROPERTY(QString badgeLine READ badgeLine NOTIFY changed)
    Q_PROPERTY(bool canApply READ canApply NOTIFY changed)
    Q_PROPERTY(QString stepTitle READ stepTitle CONSTANT)
    Q_PROPERTY(QString adultsOnlyText READ adultsOnlyText CONSTANT)
    // "done", "pending", "form" or "off".
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(QString stepText READ stepText NOTIFY changed)
    Q_PROPERTY(QStringList kindLabels READ kindLabels CONSTANT)
    Q_PROPERTY(bool business READ business WRITE setBusiness NOTIFY changed)
    Q_PROPERTY(QString orgLabel READ orgLabel CONSTANT)
    Q_PROPERTY(QString orgText READ orgText WRITE setOrgText NOTIFY changed)
    Q_PROPERTY(QString orgError READ orgError NOTIFY changed)
    Q_PROPERTY(QString applyText READ applyText CONSTANT)
    Q_PROPERTY(bool applying READ applying NOTIFY changed)

public:
    static constexpr int kOrgLimit = 20;
    using OpenUrl = std::function<bool(const QUrl&)>;

    VerifiedScreen(ProfilesEnv env, AppLifecycle* lifecycle = nullptr, QObject* parent = nullptr);
    ~VerifiedScreen() override;

    // Replaceable: the system's URL opener by default.
    OpenUrl openUrl;

    QString title() const;
    QString state() const;
    QString failedText() const;
    QString refreshText() const;
    QString intro() const;
    QVariantList points() const;
    QString statusLabel() const;
    QString statusText() const;
    bool badge() const { return status_ && status_->badge; }
    QString reasonText() const;
    QString badgeLine() const;
    bool canApply() const { return status_ && status_->canApply; }
    QString stepTitle() const;
    QString adultsOnlyText() const;
    QString step() const;
    QString stepText() const;
    QStringList kindLabels() const;
    bool business() const { return business_; }
    void setBusiness(bool on);
    QString orgLabel() const;
    QString orgText() const { return org_; }
    void setOrgText(const QString& text);
    QString orgError() const { return orgError_; }
    QString applyText() const;
    bool applying() const { return applying_; }
    const std::optional<VerificationStatus>& status() const { return status_; }
    int loads() const { return loads_; }

    Q_INVOKABLE void tapRefresh();
    Q_INVOKABLE void tapApply();
    // Waits for the new status; a failure is ignored (the pull).
    QCoro::Task<void> pull();
    QCoro::Task<void> apply();

signals:
    void changed();

private:
    QCoro::Task<void> reload();

    ProfilesEnv env_;
    QPointer<AppLifecycle> lifecycle_;
    std::optional<VerificationStatus> status_;
    bool failed_ = false;
    bool business_ = false;
    QString org_;
    QString orgError_;
    bool applying_ = false;
    int loads_ = 0;
    int generation_ = 0;
};

// Pushes the verification page ("verified") and yields once it has gone.
QCoro::Task<void> openVerified(ProfilesEnv env, AppLifecycle* lifecycle);

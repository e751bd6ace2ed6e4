#pragma once

#include "discover/live_records.h"
#include "profiles_public/profiles_env.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QVariantList>
#include <optional>

// The coin wallet: the balance, and for an account that may receive gifts the earnings and the
// gifts received. Each list loads once; coins are never bought here.
class WalletScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    // "loading", "failed" or "loaded".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString failedText READ failedText CONSTANT)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
    Q_PROPERTY(bool showAdultsOnly READ showAdultsOnly NOTIFY changed)
    Q_PROPERTY(QString adultsOnlyText READ adultsOnlyText CONSTANT)
    Q_PROPERTY(bool showEarnings READ showEarnings NOTIFY changed)
    Q_PROPERTY(QString earnedTitle READ earnedTitle CONSTANT)
    Q_PROPERTY(QString earnedText READ earnedText NOTIFY changed)
    Q_PROPERTY(QString shareNote READ shareNote NOTIFY changed)
    Q_PROPERTY(bool showSplit READ showSplit NOTIFY changed)
    Q_PROPERTY(QString splitText READ splitText NOTIFY changed)
    Q_PROPERTY(QString payoutText READ payoutText NOTIFY changed)
    Q_PROPERTY(bool showBonus READ showBonus NOTIFY changed)
    Q_PROPERTY(QString bonusText READ bonusText NOTIFY changed)
    Q_PROPERTY(QString receivedTitle READ receivedTitle CONSTANT)
    // "loading", "failed", "empty" or "list"; the first two keep a blank in the list's place.
    Q_PROPERTY(QString receivedState READ receivedState NOTIFY changed)
    Q_PROPERTY(QString noGiftsText READ noGiftsText CONSTANT)
    // Per gift: key, gift, name, from, plus.
    Q_PROPERTY(QVariantList received READ received NOTIFY changed)

public:
    explicit WalletScreen(ProfilesEnv env, QObject* parent = nullptr);
    ~WalletScreen() override;

    QString title() const;
    QString state() const;
    QString failedText() const;
    QString balanceText() const;
    bool showAdultsOnly() const { return wallet_ && !wallet_->canReceive; }
    QString adultsOnlyText() const;
    bool showEarnings() const { return wallet_ && wallet_->canReceive; }
    QString earnedTitle() const;
    QString earnedText() const;
    QString shareNote() const;
    bool showSplit() const { return showEarnings() && wallet_->earnedBonus > 0; }
    QString splitText() const;
    QString payoutText() const;
    bool showBonus() const { return showEarnings() && wallet_->bonusCoins > 0; }
    QString bonusText() const;
    QString receivedTitle() const;
    QString receivedState() const;
    QString noGiftsText() const;
    QVariantList received() const;

signals:
    void changed();

private:
    QCoro::Task<void> loadWallet();
    QCoro::Task<void> loadReceived();

    ProfilesEnv env_;
    std::optional<WalletInfo> wallet_;
    bool walletFailed_ = false;
    std::optional<QList<GiftReceived>> received_;
    bool receivedFailed_ = false;
};

// Pushes the wallet ("wallet") and yields once it has gone.
QCoro::Task<void> openWallet(ProfilesEnv env);

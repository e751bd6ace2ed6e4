#pragma once

#include "discover/live_records.h"
#include "discover/ui/reel_sheets.h"
#include "profiles_public/profiles_env.h"
#include "shell/share_targets.h"

#include <QCoro/QCoroFwd>
#include <QPointer>
#include <QVariantList>
#include <optional>

class DiscoverApi;

// Whom a gift goes to: the host of a live (its id only), or a reel's author (the reel's id and
// the author's handle, which titles the sheet).
struct GiftTarget {
    std::optional<QString> liveId;
    std::optional<QString> reelId;
    std::optional<QString> recipient;
};

// The gift picker over a loaded wallet: one card per gift on offer in the wallet's order, the send
// button and the balance link. It closes with the picked gift's id, with "#wallet" for the
// balance link, or with nothing when dismissed.
class GiftSheet final : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    // Per card: key, id, name, price, selected, affordable, dimmed.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(QString picked READ picked NOTIFY changed)
    Q_PROPERTY(QString sendText READ sendText NOTIFY changed)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY changed)
    Q_PROPERTY(QString coinsText READ coinsText CONSTANT)

public:
    static constexpr const char* kWallet = "#wallet";

    GiftSheet(ProfilesEnv env, WalletInfo wallet, std::optional<QString> recipient,
              QObject* parent = nullptr);
    ~GiftSheet() override;

    QString title() const;
    QVariantList cards() const;
    QString picked() const { return picked_.value_or(QString()); }
    QString sendText() const;
    bool sendEnabled() const { return picked_.has_value(); }
    QString coinsText() const;
    const std::optional<QString>& answer() const { return answer_; }

    // A tap on a card picks it, affordable or not.
    Q_INVOKABLE void pick(const QString& id);
    Q_INVOKABLE void send();
    Q_INVOKABLE void openWallet();

signals:
    void changed();

private:
    const WalletGift* pickedGift() const;
    void closeWith(QString answer);

    ProfilesEnv env_;
    WalletInfo wallet_;
    std::optional<QString> recipient_;
    std::optional<QString> picked_;
    std::optional<QString> answer_;
};

// The one flow that sends a gift: loads the wallet, shows the sheet on `sheets`, and sends the
// picked gift; the id sent, or none. Accounts that may not use coins get a snack instead of the
// sheet; a wallet too poor for the gift gets a snack that stays, with a way to the wallet.
QCoro::Task<std::optional<QString>> showGiftSheet(QPointer<QObject> context, ProfilesEnv env,
                                                  ReelSheetHost& sheets, GiftTarget target);

// Where a gift sheet opened from a screen that holds only its client shows: the window's sheets
// and surroundings. The shell places it while its reels run.
struct GiftSheetPlace {
    QPointer<ReelSheetHost> sheets;
    ProfilesEnv env;
};
ShellHook<GiftSheetPlace>& giftSheetPlace();

// The gift sheet from any screen, the live room's way to give its host a gift: over the placed
// sheets with `client`; none when no shell placed them.
QCoro::Task<std::optional<QString>> openGiftSheet(QPointer<QObject> context, DiscoverApi& client,
                                                  GiftTarget target);

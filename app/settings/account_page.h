#pragma once

#include "platform/json_fwd.h"
#include "settings/settings_pages.h"

#include <QCoro/QCoroFwd>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AccountActions;
class AnswerLatch;
class UsernameDialogHolder;

// What the account page reads of the account record; every key may be missing.
struct AccountRecord {
    std::optional<QString> username;
    QString accountId;
    std::optional<QString> ageBand;
    std::optional<QString> country;
    std::optional<QString> email;
    std::optional<QString> deviceKind;
    // Never throws: a key of another type counts as missing.
    static AccountRecord fromJson(const Json& record);
};

// The account page: the username with its dialog, the account id and its copy, three facts and,
// except on a linked computer, the deletion of the account.
class AccountPageModel : public SettingsPageModel {
    Q_OBJECT
    // "loading", "failed" or "loaded".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QVariantMap labels READ labels NOTIFY changed)
    Q_PROPERTY(QString usernameValue READ usernameValue NOTIFY changed)
    Q_PROPERTY(bool hasUsername READ hasUsername NOTIFY changed)
    Q_PROPERTY(QString accountId READ accountId NOTIFY changed)
    Q_PROPERTY(QString ageGroup READ ageGroup NOTIFY changed)
    Q_PROPERTY(QString country READ country NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY changed)
    Q_PROPERTY(bool deleteAsked READ deleteAsked NOTIFY changed)
    Q_PROPERTY(QObject* usernameDialog READ usernameDialog CONSTANT)

public:
    struct Deps {
        std::function<QCoro::Task<AccountRecord>()> load;
        std::function<QCoro::Task<QString>(QString name)> setUsername;
        std::function<QCoro::Task<void>()> deleteAccount;
        // The running chat takes the new name; none while no chat runs.
        std::function<QCoro::Task<void>(QString name)> onUsername;
        // Read without subscribing; false without settings.
        std::function<bool()> appLockOn;
        std::function<QCoro::Task<bool>(QString reason)> deviceUnlock;
        // Back to the navigator's first route.
        std::function<void()> popToFirst;
        // Puts plain text on the clipboard; the system clipboard when unset.
        std::function<void(const QString&)> copy;
        // The page's text runs right to left: the username is isolated.
        bool rightToLeft = false;
    };
    // The deps of an account's own calls; the others stay unset.
    static Deps depsOf(AccountActions& account);

    AccountPageModel(Deps deps, const ShellL10n* texts, SettingsSay say, QObject* parent = nullptr);
    ~AccountPageModel() override;

    QString title() const override;
    QString state() const;
    QVariantMap labels() const;
    // "@name", isolated for right-to-left text, or the add text.
    QString usernameValue() const;
    bool hasUsername() const { return username_.has_value() && !username_->isEmpty(); }
    QString accountId() const;
    QString ageGroup() const;
    QString country() const;
    QString email() const;
    bool canDelete() const;
    bool deleteAsked() const { return deleteAsked_; }
    QObject* usernameDialog() const;
    const std::optional<QString>& username() const { return username_; }

    // A fresh load, as after the retry button.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void editUsername();
    Q_INVOKABLE void copyAccountId();
    Q_INVOKABLE void askDelete();
    Q_INVOKABLE void answerDelete(bool yes);

    QCoro::Task<void> edit();
    QCoro::Task<void> deleteFlow();

private:
    void load();

    Deps deps_;
    bool loading_ = true;
    std::optional<AccountRecord> record_;
    // Taken from the record once, then what the dialog returned.
    std::optional<QString> username_;
    bool usernameTaken_ = false;
    bool deleteAsked_ = false;
    std::shared_ptr<AnswerLatch> deleteAnswer_;
    int round_ = 0;
    UsernameDialogHolder* dialog_;
};

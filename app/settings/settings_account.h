#pragma once

#include <QCoro/QCoroFwd>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class AccountActions;
struct PendingRecovery;

// The identity calls of the settings pages, narrowed so that pages can be driven by a fake.
// Every call raises ApiError on failure.
class SettingsAccount {
public:
    virtual ~SettingsAccount() = default;
    // The account record's "findable"; a missing value counts as true.
    virtual QCoro::Task<bool> findable() = 0;
    virtual QCoro::Task<void> setFindable(bool findable) = 0;
    virtual QCoro::Task<QList<PendingRecovery>> recoveries() = 0;
    virtual QCoro::Task<void> cancelRecovery(QString id) = 0;
};

// The settings face of an account's identity actions, which must outlive it.
std::unique_ptr<SettingsAccount> settingsAccountOf(AccountActions& actions);

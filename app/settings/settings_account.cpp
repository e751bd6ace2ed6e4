/*
 * Lets the settings pages reach an account's identity actions through a narrow interface. Each
 * method starts the matching call and awaits it, so an exception from that call passes on to the
 * page.
 */
#include "settings/settings_account.h"

#include "accounts/account_actions.h"
#include "platform/json.h"

namespace {

class IdentitySettingsAccount final : public SettingsAccount {
public:
    explicit IdentitySettingsAccount(AccountActions& actions)
        : actions_(actions) {}

    QCoro::Task<bool> findable() override {
        auto call = actions_.me();
        const Json me = co_await call;
        // Only an absent value is replaced here; a stored false stays false.
        co_return getBool(me, "findable").value_or(true);
    }
    QCoro::Task<void> setFindable(bool findable) override {
        auto call = actions_.setFindable(findable);
        co_await call;
    }
    QCoro::Task<QList<PendingRecovery>> recoveries() override {
        auto call = actions_.recoveries();
        co_return co_await call;
    }
    QCoro::Task<void> cancelRecovery(QString id) override {
        auto call = actions_.cancelRecovery(id);
        co_await call;
    }

private:
    // Held by reference, not owned.
    AccountActions& actions_;
};

} // namespace

std::unique_ptr<SettingsAccount> settingsAccountOf(AccountActions& actions) {
    return std::make_unique<IdentitySettingsAccount>(actions);
}

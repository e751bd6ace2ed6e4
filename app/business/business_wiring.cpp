/*
 * Assembles the runner for one signed-in slot and hands it two callbacks: one builds a controller
 * for a running chat, the other calls endHere on the account. The controller is put together only
 * when the runner asks for it, from the chat's engine, vault and store and the account's tokens.
 */
#include "business/business_wiring.h"

#include "accounts/account_actions.h"
#include "api/api_error.h"
#include "business/business_api.h"
#include "business/business_chat.h"
#include "business/business_controller.h"
#include "business/business_hub.h"
#include "business/business_runner.h"
#include "business/business_storage.h"
#include "chat/chat_engine.h"
#include "shell/app_environment.h"

BusinessRunner* makeBusinessRunner(const BusinessWiring& w, QObject* parent) {
    if (!w.account || !w.clock || !w.timers || w.identityBase.isEmpty() ||
        w.messagingBase.isEmpty())
        return nullptr;
    AccountActions* account = w.account;
    // The wiring is captured by value because the callback outlives this call and the caller's
    // reference. The body awaits nothing itself, so it has finished with the chat and its captures
    // by the time the call returns.
    auto make = [w, account](ChatRun& run, BusinessRunner::OnRemoved onRemoved)
        -> QCoro::Task<std::unique_ptr<BusinessController>> {
        ChatEngine* engine = run.engine();
        // A chat without an engine, or one whose engine keeps nothing, runs no business.
        if (!engine || !engine->vault() || !engine->store())
            co_return std::unique_ptr<BusinessController>();
        // The token is passed as a callback, so the account can be asked again after a refresh.
        auto api = std::make_unique<HttpBusinessApi>(
            w.identityBase, w.messagingBase, [account] { return account->accessToken(); },
            *w.timers);
        auto vault =
            deviceBusinessVault(engine->store(), std::make_shared<VaultSealer>(engine->vault()));
        // A refused forced refresh is the session's end: the controller treats it as the
        // server's refusal of the refresh token.
        BusinessController::ForceRefresh refresh = [account]() -> QCoro::Task<void> {
            auto refreshing = account->refreshAccessToken();
            const std::optional<QString> token = co_await refreshing;
            if (!token)
                throw ApiError(401, QStringLiteral("invalid_refresh"));
        };
        co_return std::make_unique<BusinessController>(
            std::move(api), std::make_unique<EngineBusinessChat>(*engine), businessDirectory(),
            std::move(onRemoved), w.slot, std::move(vault), *w.clock, *w.timers, BusinessTimings{},
            std::move(refresh));
    };
    return new BusinessRunner(
        std::move(make), [account] { return account->endHere(); }, parent);
}

/*
 * Confirms the device owner by passing typed passwords from a prompt to a checker until one is
 * right or the user cancels. Each answer is wiped after its check, and a wrong one shows an error
 * and asks again. The prompt is held weakly and may vanish during a wait, so authenticate looks at
 * it again after every one.
 */
#include "settings/login_password_auth.h"

#include "l10n/shell/shell_l10n.h"
#include "settings/device_lock_prompt.h"
#include "settings/english_texts.h"

#include <QCoro/QCoroTask>

namespace {

// Overwrites the characters of a password that is no longer needed.
void wipe(QString& password) {
    password.fill(QChar(u'\0'));
    password.clear();
}

} // namespace

LoginPasswordDeviceAuth::LoginPasswordDeviceAuth(DeviceLockPrompt& prompt,
                                                 std::shared_ptr<PasswordCheck> check, Texts texts)
    : prompt_(&prompt)
    , check_(std::move(check))
    , texts_(texts ? std::move(texts) : Texts(englishShellTexts)) {}

LoginPasswordDeviceAuth::~LoginPasswordDeviceAuth() = default;

QCoro::Task<bool> LoginPasswordDeviceAuth::available() {
    const std::shared_ptr<PasswordCheck> check = check_;
    if (!check || !prompt_)
        co_return false;
    auto asking = check->available();
    const bool available = co_await std::move(asking);
    co_return available;
}

QCoro::Task<bool> LoginPasswordDeviceAuth::authenticate(QString reason) {
    if (running_ || !prompt_ || !check_)
        co_return false;
    running_ = true;
    // Clears running_ on each return and when waiting for the prompt throws; otherwise every later
    // request would be refused.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{running_};
    const std::shared_ptr<PasswordCheck> check = check_;
    QPointer<DeviceLockPrompt> prompt = prompt_;
    for (;;) {
        auto answering = prompt->next(reason);
        std::optional<QString> password = co_await std::move(answering);
        if (!prompt)
            co_return false;
        if (!password) {
            prompt->close();
            co_return false;
        }
        prompt->setBusy(true);
        bool ok = false;
        // A check that throws counts as a wrong password, so the user can try again.
        try {
            auto verifying = check->verify(*password);
            ok = co_await std::move(verifying);
        } catch (...) {
            ok = false;
        }
        // Wiped before the prompt is looked at, so that the early return below cannot skip it.
        wipe(*password);
        if (!prompt)
            co_return false;
        prompt->setBusy(false);
        if (ok) {
            prompt->close();
            co_return true;
        }
        prompt->showError(texts_().deviceLockWrong());
    }
}

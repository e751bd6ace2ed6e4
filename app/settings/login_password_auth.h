#pragma once

#include "platform/password_check.h"
#include "settings/device_auth.h"

#include <QPointer>
#include <functional>
#include <memory>

class DeviceLockPrompt;
class ShellL10n;

// The device owner proves to be there by typing the computer's login password into the app's own
// prompt. A wrong one keeps the prompt open with its error; cancel answers false. One request
// at a time: a second while one runs is refused.
class LoginPasswordDeviceAuth final : public DeviceAuth {
public:
    using Texts = std::function<const ShellL10n&()>;
    LoginPasswordDeviceAuth(DeviceLockPrompt& prompt, std::shared_ptr<PasswordCheck> check,
                            Texts texts = {});
    ~LoginPasswordDeviceAuth() override;

    QCoro::Task<bool> available() override;
    QCoro::Task<bool> authenticate(QString reason) override;

private:
    QPointer<DeviceLockPrompt> prompt_;
    std::shared_ptr<PasswordCheck> check_;
    Texts texts_;
    bool running_ = false;
};

#pragma once

#include "settings/device_auth.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <stdexcept>

namespace kit {

// A device authentication that answers as scripted and records each reason it was asked with.
// With `hold` set a request waits until `release` answers it.
struct ScriptedDeviceAuth final : DeviceAuth {
    bool answer = true;
    bool availableAnswer = true;
    bool throws = false;
    int asked = 0;
    QStringList reasons;

    QCoro::Task<bool> available() override {
        if (throws)
            throw std::logic_error("broken authenticator");
        co_return availableAnswer;
    }
    QCoro::Task<bool> authenticate(QString reason) override {
        ++asked;
        reasons.append(reason);
        if (throws)
            throw std::logic_error("broken authenticator");
        co_return answer;
    }
};

} // namespace kit

#pragma once

#include "shell/server_config.h"

#include <QCoro/QCoroFwd>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class LinkService;
class SecureValues;
class Timers;

// One account slot's sessions and device identity, as the root state uses them.
class SlotAccount {
public:
    virtual ~SlotAccount() = default;
    // The account id of the session stored for this slot, if any.
    virtual QCoro::Task<std::optional<QString>> storedAccountId() = 0;
    // True when the slot's stored session is signed in after the restore.
    virtual QCoro::Task<bool> restore() = 0;
    // The account id of the session held now, if any.
    virtual std::optional<QString> sessionAccountId() const = 0;
    // The identity server and device key, for linking this slot to an account.
    virtual LinkService& linkService() = 0;
};

// Everything the root state reaches outside itself. main builds it for production; tests build it
// with fakes.
struct AppEnvironment {
    SecureValues* secure = nullptr;
    QString appData;
    ServerConfig servers;
    const Clock* clock = nullptr;
    Timers* timers = nullptr;
    QString computerName;
    std::function<std::unique_ptr<SlotAccount>(const QString& slot)> accountFor;
};

#pragma once

#include "notices/notice_action.h"

#include <QCoro/QCoroFwd>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>

class Timers;

// A named receive port of this process: background work hands notice actions to the running
// app through it.
class AppPort {
public:
    using Sink = std::function<void(const NoticeAction&)>;
    explicit AppPort(Sink sink)
        : sink_(std::move(sink)) {}
    // Hands the action to the sink; a message with an ack callback is answered with true.
    void post(const NoticeAction& action, const std::function<void(bool)>& ack = {});

private:
    Sink sink_;
};

// The process's registry of named ports.
class AppPorts {
public:
    static AppPorts& instance();
    void put(const QString& name, std::shared_ptr<AppPort> port); // replaces an earlier one
    void remove(const QString& name);
    std::shared_ptr<AppPort> find(const QString& name) const;

private:
    QHash<QString, std::shared_ptr<AppPort>> ports_;
};

// Registers the app's port as "tambrisol.main" and returns once no port is registered as
// "tambrisol.fetch" (asked every 100 ms, for at most 30 s).
QCoro::Task<std::shared_ptr<AppPort>> claimForApp(AppPort::Sink sink, Timers& timers);

#include "notices/app_port.h"

#include "platform/clock.h"

#include <QCoro/QCoroTask>

void AppPort::post(const NoticeAction& action, const std::function<void(bool)>& ack) {
    if (ack)
        ack(true);
    if (sink_)
        sink_(action);
}

AppPorts& AppPorts::instance() {
    static AppPorts ports;
    return ports;
}

void AppPorts::put(const QString& name, std::shared_ptr<AppPort> port) {
    ports_.insert(name, std::move(port));
}

void AppPorts::remove(const QString& name) {
    ports_.remove(name);
}

std::shared_ptr<AppPort> AppPorts::find(const QString& name) const {
    return ports_.value(name);
}

QCoro::Task<std::shared_ptr<AppPort>> claimForApp(AppPort::Sink sink, Timers& timers) {
    auto port = std::make_shared<AppPort>(std::move(sink));
    AppPorts::instance().put(QStringLiteral("tambrisol.main"), port);
    const std::chrono::microseconds poll = std::chrono::milliseconds(100);
    constexpr int kPolls = 300;
    for (int i = 0; i < kPolls && AppPorts::instance().find(QStringLiteral("tambrisol.fetch"));
         ++i) {
        auto nap = timers.sleep(poll);
        co_await std::move(nap);
    }
    co_return port;
}

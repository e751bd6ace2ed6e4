#pragma once

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class DeviceVideoTools;

// Still frames of one video while a position slider moves: at most one request in flight, and
// always towards the newest position asked for; a frame outdated on arrival is dropped.
class Frames : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(int64_t ms, QByteArray jpeg)>;

    Frames(DeviceVideoTools& tools, QString path, Callback callback, QObject* parent = nullptr);

    // Records ms as the newest position and starts the loop when it is idle.
    void show(int64_t ms);
    // Fetches until no position is pending; failed requests are skipped.
    QCoro::Task<void> run();
    bool running() const { return running_; }

private:
    DeviceVideoTools& tools_;
    QString path_;
    Callback callback_;
    std::optional<int64_t> pending_;
    bool running_ = false;
};

// Tenths of seconds, rounded half up: 1,234 gives "1.2 s", 1,250 gives "1.3 s". Not for
// negative values.
QString secondsLabel(int64_t ms);

#include "discover/reel_editors.h"

#include "media/video_tools.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QPointer>

Frames::Frames(DeviceVideoTools& tools, QString path, Callback callback, QObject* parent)
    : QObject(parent)
    , tools_(tools)
    , path_(std::move(path))
    , callback_(std::move(callback)) {}

void Frames::show(int64_t ms) {
    pending_ = ms;
    if (!running_)
        detach(this, run(), QStringLiteral("frame loader"));
}

QCoro::Task<void> Frames::run() {
    running_ = true;
    QPointer<Frames> self(this);
    while (pending_) {
        const int64_t ms = *pending_;
        pending_.reset();
        std::optional<QByteArray> jpeg;
        try {
            auto request = tools_.frame(path_, ms);
            jpeg = co_await std::move(request);
        } catch (const std::exception&) {
            // The loop goes on with the next position; a missing frame only leaves a gap.
        }
        if (!self)
            co_return;
        if (jpeg && !pending_)
            callback_(ms, *jpeg);
    }
    running_ = false;
}

QString secondsLabel(int64_t ms) {
    // Integer rounding: binary doubles printed with one decimal would round 1.25 down.
    const int64_t tenths = (ms + 50) / 100;
    return QStringLiteral("%1.%2 s").arg(tenths / 10).arg(tenths % 10);
}

#pragma once

// The demo's own host of a live: a moving test picture and a quiet tone, encoded as VP8 and Opus
// by fixed GStreamer pipelines inside the server. Only live_broadcaster.cpp includes GStreamer.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QObject;

namespace devsrv {

class LiveBroadcaster {
public:
    using Frame = std::function<void(char kind, bool key, qint64 ptsUs, const QByteArray& payload)>;
    // Frames reach `out` on the receiver's thread, and none once it is gone.
    LiveBroadcaster(QObject* receiver, Frame out);
    ~LiveBroadcaster();
    LiveBroadcaster(const LiveBroadcaster&) = delete;
    LiveBroadcaster& operator=(const LiveBroadcaster&) = delete;

    // Empty when it runs, else what is missing.
    QString start();
    void forceKeyFrame();
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 360;

private:
    struct Parts;
    std::unique_ptr<Parts> d_;
};

} // namespace devsrv

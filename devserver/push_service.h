#pragma once

// The push service: the local stand-in for a platform's push-token service. An install holds a
// token (the server keeps only its SHA-256) and a socket; devices register that token with
// PUT /v1/push-token, and messages to a device without a ready push socket wake its install.
#include "socket_set.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace devsrv {

struct Core;

class PushService : public QObject {
public:
    explicit PushService(Core& core, QObject* parent = nullptr);
    ~PushService() override;

    void accept(std::unique_ptr<QWebSocket> socket);
    // Wakes the devices' installs with {"t": kind}: live only; at most one "m" per device every
    // 2 s; devices with a ready push socket are not woken.
    void wake(const QStringList& devices, const QString& kind);
    // The same for every device of the account (Discover wake-ups).
    void wakeAccount(const QString& account, const QString& kind);
    // A new token for the install the device registered; false when it has none live.
    bool rotate(const QString& device);
    void silenceAll();
    std::string listJson() const;

private:
    struct Conn;
    void onText(Conn* c, const QString& text);
    void issue(Conn* c);
    Conn* liveByDigest(const QString& digest) const;

    Core& core_;
    SocketSet<Conn> conns_;
    QHash<QString, bool> issued_;     // digests of the tokens handed out
    QHash<QString, qint64> lastWake_; // device → server time of its last "m"
};

} // namespace devsrv

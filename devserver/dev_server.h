#pragma once

// The local server: identity, messaging with its push socket, and media, on one loopback port.
#include "config.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

namespace devsrv {

struct Core;

// Settings of the whole process that a server program makes before it starts any thread or
// database; the program and the benchmark both call it first.
void prepareProcess();

class DevServer : public QObject {
public:
    explicit DevServer(Config config, QObject* parent = nullptr);
    ~DevServer() override;

    // Opens storage, seeds the demo accounts when asked and listens. False with a reason when
    // any of it fails.
    bool start(QString* error);
    quint16 port() const;
    // The TLS listener's port and its certificate's file; 0 and empty without --tls.
    quint16 tlsPort() const;
    QString tlsCertPath() const;
    QString baseUrl() const; // http://<bind>:<port>
    QString devKey() const;
    bool devKeyGenerated() const;
    QStringList demoLines() const; // one line per seeded demo account
    // Where log lines go (stderr unless replaced); set before start.
    void setLogSink(std::function<void(const QString&)> sink);

private:
    std::unique_ptr<Core> core_;
};

} // namespace devsrv

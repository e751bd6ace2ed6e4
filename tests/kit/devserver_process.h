#pragma once

// The built varnok-devserver as a child process on a random loopback port, for end-to-end tests.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json_fwd.hpp>

namespace kit {

class DevServerProcess {
public:
    struct Reply {
        int status = 0; // 0: no answer
        QByteArray body;
    };

    // Starts the server and waits (bounded) for its "listening on" line; check ok().
    explicit DevServerProcess(bool demo = false, const QStringList& extra = {},
                              const QString& db = QStringLiteral(":memory:"));
    ~DevServerProcess(); // kills the server; a failing test gets the server's log attached

    bool ok() const { return port_ != 0; }
    quint16 port() const { return port_; }
    QString url() const; // http://127.0.0.1:<port>
    // With "--tls" among the extra arguments: the TLS listener and its certificate's PEM file.
    quint16 tlsPort() const { return tlsPort_; }
    QString tlsUrl() const; // https://127.0.0.1:<tls port>
    QString tlsCertPath() const { return tlsCertPath_; }
    QString devKey() const { return devKey_; }
    QString log() const;
    // A demo server's account of that name ("alice"), from its seed line, waited for a moment;
    // empty without one.
    QString demoAccount(const QString& name) const;
    // The server's process id, 0 when it did not start.
    qint64 processId() const { return process_.processId(); }

    // Calls a dev endpoint with the dev key; the reply's JSON, or null on a failure status.
    nlohmann::ordered_json dev(const QByteArray& method, const QString& path,
                               const nlohmann::ordered_json* body = nullptr,
                               int* status = nullptr) const;
    Reply request(const QByteArray& method, const QString& path, const QByteArray& body = {},
                  const QList<QPair<QByteArray, QByteArray>>& headers = {}) const;

    nlohmann::ordered_json codesFor(const QString& to) const;
    bool approveLink(const QString& linkId, const QString& accountId) const;
    bool demoApprove(const QString& name) const;
    bool fault(const nlohmann::ordered_json& rule) const;
    bool advanceClock(qint64 seconds) const;
    nlohmann::ordered_json sockets() const;
    nlohmann::ordered_json journal(qint64 since = 0) const;
    QString fixtureAccount(const QString& phone, const QString& country = QStringLiteral("US"),
                           const QString& birthMonth = QStringLiteral("1990-01"),
                           const QString& username = {}) const;
    // The session of a new simulated phone of the account (JSON of the session reply).
    nlohmann::ordered_json phoneSession(const QString& accountId,
                                        const QString& deviceName = QStringLiteral("Phone")) const;

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QProcess process_;
    QString logPath_;
    QString devKey_;
    quint16 port_ = 0;
    quint16 tlsPort_ = 0;
    QString tlsCertPath_;
};

// Where the built server lives: $VARNOK_DEVSERVER_PATH, else the build tree's bin/.
QString devServerPath();
// The build tree's folder of the demo's generated clips, which demo servers share.
QString demoClipsFolder();

} // namespace kit

#pragma once

// A bare HTTP and WebSocket client for the server's smoke tests. It shares nothing with the app's
// clients on purpose: the server is checked against the wire, not against our own readers.
#include "platform/nlohmann_json.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWebSocket>
#include <memory>
#include <optional>

namespace devsrv {
class DevServer;
struct Config;
} // namespace devsrv

namespace smoke {

using Json = nlohmann::ordered_json;
using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Resp {
    int status = 0; // 0: no answer (network)
    QByteArray body;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    Json json() const;
    std::string error() const; // the "error" code or ""
};

// A P-256 key made in the test with OpenSSL.
class TestKey {
public:
    TestKey();
    ~TestKey();
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;
    QByteArray spki() const;
    QByteArray sign(const QByteArray& message) const; // DER ECDSA over SHA-256

private:
    void* key_;
};

QString b64url(const QByteArray& bytes);
QString b64(const QByteArray& bytes);
QByteArray labelled(const char* label, const QByteArray& payload);

struct Session {
    QString account;
    QString device;
    QString access;
    QString refresh;
};

class Client {
public:
    Client(QString base, QString devKey);
    Resp call(const QByteArray& method, const QString& path, const std::optional<Json>& body = {},
              const QString& token = {}, const Headers& extra = {});
    Resp raw(const QByteArray& method, const QString& url, const QByteArray& body,
             const Headers& headers = {});
    Resp dev(const QByteArray& method, const QString& path, const std::optional<Json>& body = {});

    // Fixtures through the dev endpoints.
    QString account(const QString& phone, const QString& username = {});
    Session phoneSession(const QString& account, const QString& name = QStringLiteral("Phone"));
    // A device that registers an MLS signature key, as the chat engine does.
    Session messagingDevice(const QString& account, const QString& name = QStringLiteral("PC"));
    // The whole onboarding road: code, proof, account and enrolment with the given key.
    Session onboard(const QString& phone, const TestKey& key);
    void advance(qint64 seconds);

    QString base;
    QString devKey;

private:
    QNetworkAccessManager nam_;
};

// A push socket that records frames and its close code.
class Socket {
public:
    explicit Socket(const QString& url);
    bool open();
    void send(const QString& text);
    void sendJson(const Json& j) { send(QString::fromStdString(j.dump())); }
    // Waits for the next text frame, or nothing when none came before the bound.
    std::optional<Json> next(int boundMs = 5000);
    // True when no frame arrives while the loop runs for a short settle period.
    bool quiet(int settleMs = 300);
    std::optional<int> waitClosed(int boundMs = 5000);
    QStringList raw;

private:
    std::unique_ptr<QWebSocket> ws_;
    QString url_;
    qsizetype read_ = 0;
    std::optional<int> closeCode_;
};

// Checks that every named key is present with the JSON type: s string, i integer, b boolean,
// a array, o object, n null.
void expectKeys(const Json& j, const std::vector<std::pair<const char*, char>>& keys,
                const std::string& where);

// Runs the event loop until pred holds or the bound passes.
bool spinUntil(const std::function<bool()>& pred, int boundMs = 5000);

// An in-process server on a random loopback port.
struct InProcess {
    explicit InProcess(devsrv::Config config);
    InProcess();
    ~InProcess();
    std::unique_ptr<devsrv::DevServer> server;
    std::unique_ptr<Client> client;
    QString wsUrl() const;
};

} // namespace smoke

#pragma once

#include "api/http_messaging_api.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

class HttpExchange;
class Timers;

// One TURN server for the peer connection.
struct IceServer {
    QStringList urls;
    std::optional<QString> username;
    std::optional<QString> credential;
    friend bool operator==(const IceServer&, const IceServer&) = default;
};

// Access to one group call room on the media server.
struct SfuToken {
    QString url;
    QString token;
};

// A refused media-server token: the HTTP status (0 when no answer came), the server's error
// code or a client code ("network", "unauthorized", "unavailable"), and its reason.
class SfuRefused : public std::exception {
public:
    SfuRefused(int status, QString error, std::optional<QString> reason = std::nullopt);
    int status() const { return status_; }
    const QString& error() const { return error_; }
    const std::optional<QString>& reason() const { return reason_; }
    // "SfuRefused(<status>, <error>[, <reason>])".
    QString text() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int status_;
    QString error_;
    std::optional<QString> reason_;
    std::string what_;
};

// The calls server client: TURN credentials for one-to-one calls, whether group calls are on,
// and room tokens for group calls. Call signalling never goes through it. It never retries.
class HttpCallsApi {
public:
    static constexpr std::chrono::milliseconds kTimeout{10000};

    HttpCallsApi(QString baseAddress, TokenSource tokens, Timers& timers);
    ~HttpCallsApi();
    const QString& baseAddress() const { return baseAddress_; }

    // Asks with the account's token when there is one, else without. ApiError (status,
    // "unavailable") for any status but 200.
    QCoro::Task<bool> groupCallsOn();
    // Exactly one server. ApiError 401 "unauthorized" without a token (nothing is asked),
    // ApiError (status, "turn_unavailable") for any status but 200.
    QCoro::Task<QList<IceServer>> iceServers();
    // Throws SfuRefused for every failure.
    QCoro::Task<SfuToken> sfuToken(QString callId, QString conversationId);

private:
    HttpExchange& http();

    QString baseAddress_;
    TokenSource tokens_;
    Timers& timers_;
    std::unique_ptr<HttpExchange> http_;
};

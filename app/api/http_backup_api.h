#pragma once

#include "api/api_error.h"
#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class HttpExchange;
class Timers;

// The server copy of an account's backup.
struct RemoteBackup {
    qint64 size = 0;
    Time createdAt;
    friend bool operator==(const RemoteBackup&, const RemoteBackup&) = default;
};

// The server refused a copy above its limit.
class BackupTooLarge : public ApiError {
public:
    static constexpr qint64 kDefaultMax = 52428800;
    explicit BackupTooLarge(qint64 maxBytes)
        : ApiError(413, QStringLiteral("too_large"))
        , maxBytes_(maxBytes) {}
    qint64 maxBytes() const { return maxBytes_; }

private:
    qint64 maxBytes_;
};

// How long the backup client waits; tests scale them down.
struct BackupWaits {
    std::chrono::milliseconds upload{std::chrono::seconds(1800)}; // until the answer's head
    std::chrono::milliseconds call{std::chrono::seconds(20)};     // HEAD and DELETE
    std::chrono::milliseconds downloadHead{std::chrono::seconds(60)};
    std::chrono::milliseconds downloadGap{std::chrono::seconds(120)}; // between pieces
};

// The client of the account's one backup copy on the media server, under "/v1/backup". Bodies
// go between the file and the socket in pieces, never whole in memory.
class HttpBackupApi {
public:
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
    using Now = std::function<Time()>;

    using Waits = BackupWaits;

    // Throws InsecureAddressError for a base address that may not carry tokens.
    HttpBackupApi(const QString& baseAddress, TokenSource tokens, Timers& timers, Now now,
                  Waits waits = {});
    virtual ~HttpBackupApi();
    HttpBackupApi(const HttpBackupApi&) = delete;
    HttpBackupApi& operator=(const HttpBackupApi&) = delete;

    // The file's first `size` bytes become the copy. 413 is BackupTooLarge.
    virtual QCoro::Task<RemoteBackup> upload(QString file, qint64 size);
    // None when the account has no copy.
    virtual QCoro::Task<std::optional<RemoteBackup>> info();
    // The copy written into the file (its contents replaced).
    virtual QCoro::Task<void> download(QString file);
    // A missing copy counts as deleted.
    virtual QCoro::Task<void> remove();

    const QString& baseAddress() const { return base_; }

private:
    QCoro::Task<QString> token();

    QString base_;
    TokenSource tokens_;
    Now now_;
    Waits waits_;
    std::unique_ptr<HttpExchange> http_;
};

/*
 * Stands in for the media server by keeping uploaded blobs in memory, so tests can upload and
 * download without a network. Both upload paths count the call and end in store(), which checks
 * the hash and picks the id. Both download paths read the same map and throw a 404 for an id it
 * lacks.
 */
#pragma once

#include "api/api_error.h"
#include "attachments/fake_attachment_crypto.h"
#include "media/http_media_api.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QHash>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace chattest {

// The media server as a map of blobs, each upload under a fresh lower-case UUID.
class MemoryMediaApi : public HttpMediaApi {
public:
    explicit MemoryMediaApi(Timers& timers)
        : HttpMediaApi(
              QStringLiteral("http://127.0.0.1:9"),
              []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("token"); },
              timers) {}

    QHash<QString, Bytes> blobs;
    int uploads = 0;
    int fileUploads = 0;
    int downloads = 0;
    std::function<void()> refuseUpload; // throws to refuse
    // Used up by one upload: store() swaps it for an empty string, so the next upload gets a UUID
    // again.
    QString nextId;                     // taken instead of a fresh UUID when set

    QCoro::Task<QString> upload(Bytes blob, Bytes sha256) override {
        ++uploads;
        co_return store(blob, sha256);
    }
    QCoro::Task<QString> uploadFile(QString path, int64_t size, Bytes sha256,
                                    UploadProgress progress) override {
        ++fileUploads;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw ApiError(0, QStringLiteral("file"));
        const Bytes blob = file.readAll();
        EXPECT_EQ(blob.size(), size);
        const QString id = store(blob, sha256);
        // Progress is reported once, after store() has returned, so a refused upload reports none.
        if (progress)
            progress(size, size);
        co_return id;
    }
    QCoro::Task<Bytes> download(QString mediaId) override {
        ++downloads;
        if (!blobs.contains(mediaId))
            throw ApiError(404, QStringLiteral("not_found"));
        co_return blobs.value(mediaId);
    }
    QCoro::Task<void> downloadFile(QString mediaId, QString target) override {
        ++downloads;
        if (!blobs.contains(mediaId))
            throw ApiError(404, QStringLiteral("not_found"));
        QFile file(target);
        file.open(QIODevice::Append);
        // Appends only what the target lacks, like a resumed download: with 4 bytes of a 10-byte
        // blob present, mid(4) yields the last 6.
        file.write(blobs.value(mediaId).mid(file.size()));
        co_return;
    }

private:
    QString store(const Bytes& blob, const Bytes& sha256) {
        // Runs before the blob is stored or nextId is taken, so a throw leaves both untouched,
        // though the caller's counter has already gone up.
        if (refuseUpload)
            refuseUpload();
        EXPECT_EQ(attachment_test::sha(blob), sha256);
        QString id = nextId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                      : std::exchange(nextId, QString());
        blobs.insert(id, blob);
        return id;
    }
};

} // namespace chattest

#pragma once

#include "chat/attachment.h"
#include "platform/bytes.h"

#include <QCoro/QCoroFwd>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class HttpMediaApi;
class MlsVault;
struct SealedAttachment;
struct SealedAttachmentFile;

// The largest attachment that is ever opened into memory.
inline constexpr int64_t kOpenInMemoryLimit = 104857600;

// True for a lower-case 8-4-4-4-12 UUID: the only media ids that name local files.
bool isMediaId(const QString& id);

// The native attachment operations and the vault's sealing of cache files, as the store uses
// them. `forVault` wires the real ones.
struct AttachmentCrypto {
    std::function<QCoro::Task<SealedAttachment>(Bytes plaintext)> encrypt;
    std::function<QCoro::Task<SealedAttachmentFile>(QString input, QString output)> encryptFile;
    std::function<QCoro::Task<Bytes>(Bytes key, Bytes digest, Bytes blob)> decrypt;
    std::function<QCoro::Task<uint64_t>(Bytes key, Bytes digest, QString input, QString output)>
        decryptFile;
    std::function<QCoro::Task<Bytes>(QString label, Bytes data)> seal;
    std::function<QCoro::Task<Bytes>(QString label, Bytes sealed)> open;

    static AttachmentCrypto forVault(MlsVault& vault);
};

// The local copy a backup can take: a kept blob (sealed false) or a sealed cache file.
struct KeptAttachment {
    QString file;
    bool sealed = false;
    friend bool operator==(const KeptAttachment&, const KeptAttachment&) = default;
};

// One account's attachment files inside its chat folder: the sealed cache "attachments/<id>.bin",
// kept blobs "attachments/<id>.blob" (".part" while downloading, "upload-*.blob.tmp" while
// uploading) and decrypted copies "opened/<id>", a folder of mode 0700. It seals, uploads,
// downloads and opens; adding messages is the engine's.
class AttachmentStore {
public:
    AttachmentStore(QString chatFolder, HttpMediaApi& media, AttachmentCrypto crypto);
    // Keeps the media client alive as long as the store.
    AttachmentStore(QString chatFolder, std::shared_ptr<HttpMediaApi> media,
                    AttachmentCrypto crypto);

    // Seals in memory, uploads whole and keeps a sealed cache copy.
    QCoro::Task<Attachment> uploadFromMemory(Bytes plaintext, std::optional<AttachmentKind> kind,
                                             QString mime, QString name,
                                             std::optional<std::chrono::milliseconds> duration,
                                             std::optional<Bytes> waveform);
    // Seals the file into "attachments/upload-<uploadId>.blob.tmp", uploads it in ranges and
    // keeps it as "<media id>.blob". The temporary file is gone on every way out.
    QCoro::Task<Attachment> uploadFromFile(QString path, QString mime, QString name,
                                           std::function<void(int64_t, int64_t)> progress,
                                           QString uploadId);

    // Nothing for an invalid media id.
    QCoro::Task<void> cache(QString mediaId, Bytes plaintext);
    // ApiError 404 "not_found" for an invalid id, 413 "open_as_file" above the memory limit.
    QCoro::Task<Bytes> open(Attachment attachment);
    // "opened/<id>"; ApiError 409 "digest_mismatch" when the blob does not open (the blob and
    // any partial copy are then deleted).
    QCoro::Task<QString> openFile(Attachment attachment);
    void forget(const QString& mediaId);
    std::optional<KeptAttachment> kept(const QString& mediaId) const;
    QCoro::Task<Bytes> openKept(QString mediaId, QString file);
    // Deletes cached ".bin" and ".blob" files; ".part" files and "opened/" stay.
    int clearCache();
    int64_t cacheBytes() const;

    QString sealedPath(const QString& mediaId) const;
    QString blobPath(const QString& mediaId) const;
    QString openedPath(const QString& mediaId) const;

private:
    QString attachmentsDir() const;
    QString openedDir() const;
    static QString label(const QString& mediaId);

    QString folder_;
    std::shared_ptr<HttpMediaApi> ownedMedia_;
    HttpMediaApi& media_;
    AttachmentCrypto crypto_;
};

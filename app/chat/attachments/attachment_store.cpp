/*
 * Encrypts attachments for upload and brings them back, keeping local copies so that a download is
 * needed only when none of them serves. The state is on disk, in up to three forms per media id: a
 * ".bin" sealed by the vault, a ".blob" encrypted with the attachment's own key, and a decrypted
 * copy in the "opened" folder. open() and openFile() try the sealed form, then the blob, then the
 * network, deleting a local form that fails to open. Small content is held in memory throughout,
 * while large files go through the file-to-file calls.
 */
#include "chat/attachments/attachment_store.h"

#include "api/api_error.h"
#include "bridge/mls_records.h"
#include "bridge/native_lib.h"
#include "crypto/mls_vault.h"
#include "crypto/vault_labels.h"
#include "media/http_media_api.h"
#include "media/private_temp.h"
#include "platform/regex.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

ApiError notFound() {
    return ApiError(404, QStringLiteral("not_found"));
}

ApiError fileError() {
    return ApiError(0, QStringLiteral("file"));
}

// An empty file gives empty bytes; nullopt means it could not be opened. Callers rely on that to
// treat a missing cache file as a plain miss.
std::optional<Bytes> readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Written beside the target, flushed and renamed over it, so a reader never sees half a file.
bool writeAtomically(const QString& path, const Bytes& bytes) {
    const QString tmp = path + QStringLiteral(".tmp");
    {
        QFile file(tmp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // Narrowed to the owner before the first byte is written, because the content may be a
        // decrypted attachment.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            file.close();
            QFile::remove(tmp);
            return false;
        }
    }
    // QFile::rename does not replace an existing file, so the old target has to go first. The
    // block above has already closed the temporary file.
    QFile::remove(path);
    if (!QFile::rename(tmp, path)) {
        QFile::remove(tmp);
        return false;
    }
    return true;
}

} // namespace

// The whole string must match, in lower case. Ids become file names, so the match keeps slashes
// and dots out of the paths; the methods that read or write the cache by id test it before they
// build one.
bool isMediaId(const QString& id) {
    static const QRegularExpression re(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    return fullMatch(re, id);
}

// Only `seal` and `open` use the vault, and they hold it by reference, so it must outlive the
// returned object and any store built with it.
AttachmentCrypto AttachmentCrypto::forVault(MlsVault& vault) {
    AttachmentCrypto c;
    c.encrypt = [](Bytes plaintext) { return encryptAttachment(std::move(plaintext)); };
    c.encryptFile = [](QString in, QString out) {
        return encryptAttachmentFile(std::move(in), std::move(out));
    };
    c.decrypt = [](Bytes key, Bytes digest, Bytes blob) {
        return decryptAttachment(std::move(key), std::move(digest), std::move(blob));
    };
    c.decryptFile = [](Bytes key, Bytes digest, QString in, QString out) {
        return decryptAttachmentFile(std::move(key), std::move(digest), std::move(in),
                                     std::move(out));
    };
    c.seal = [&vault](QString label, Bytes data) {
        return vault.sealData(std::move(label), std::move(data));
    };
    c.open = [&vault](QString label, Bytes sealed) {
        return vault.openData(std::move(label), std::move(sealed));
    };
    return c;
}

AttachmentStore::AttachmentStore(QString chatFolder, HttpMediaApi& media, AttachmentCrypto crypto)
    : folder_(std::move(chatFolder))
    , media_(media)
    , crypto_(std::move(crypto)) {}

// `media_` is set up from `*ownedMedia_`, so `ownedMedia_` must stay declared before it in the
// class: members are initialised in declaration order, not in the order of this list.
AttachmentStore::AttachmentStore(QString chatFolder, std::shared_ptr<HttpMediaApi> media,
                                 AttachmentCrypto crypto)
    : folder_(std::move(chatFolder))
    , ownedMedia_(std::move(media))
    , media_(*ownedMedia_)
    , crypto_(std::move(crypto)) {}

QString AttachmentStore::attachmentsDir() const {
    return folder_ + QStringLiteral("/attachments");
}

// Apart from attachmentsDir(), so clearCache() and cacheBytes() neither delete nor count the
// decrypted copies.
QString AttachmentStore::openedDir() const {
    return folder_ + QStringLiteral("/opened");
}

QString AttachmentStore::sealedPath(const QString& mediaId) const {
    return attachmentsDir() + QLatin1Char('/') + mediaId + QStringLiteral(".bin");
}

QString AttachmentStore::blobPath(const QString& mediaId) const {
    return attachmentsDir() + QLatin1Char('/') + mediaId + QStringLiteral(".blob");
}

QString AttachmentStore::openedPath(const QString& mediaId) const {
    return openedDir() + QLatin1Char('/') + mediaId;
}

// Sealing and opening both build their label here, so the two cannot drift apart.
QString AttachmentStore::label(const QString& mediaId) {
    return QString::fromLatin1(vaultLabels::attachment.data(),
                               qsizetype(vaultLabels::attachment.size())) +
           mediaId;
}

QCoro::Task<Attachment>
AttachmentStore::uploadFromMemory(Bytes plaintext, std::optional<AttachmentKind> kind, QString mime,
                                  QString name, std::optional<std::chrono::milliseconds> duration,
                                  std::optional<Bytes> waveform) {
    // The plaintext is not moved here because its size and content are needed after the upload.
    // `size` records the plaintext's length, not the blob's.
    const SealedAttachment sealed = co_await crypto_.encrypt(plaintext);
    Attachment a;
    a.mediaId = co_await media_.upload(sealed.blob, sealed.digest);
    a.key = sealed.key;
    a.sha256 = sealed.digest;
    a.size = plaintext.size();
    a.mime = std::move(mime);
    a.name = std::move(name);
    a.kind = kind;
    a.duration = duration;
    a.waveform = std::move(waveform);
    co_await cache(a.mediaId, std::move(plaintext));
    co_return a;
}

QCoro::Task<Attachment>
AttachmentStore::uploadFromFile(QString path, QString mime, QString name,
                                std::function<void(int64_t, int64_t)> progress, QString uploadId) {
    const QFileInfo info(path);
    if (!info.isFile())
        throw fileError();
    const int64_t size = info.size();
    if (!QDir().mkpath(attachmentsDir()))
        throw fileError();
    const QString tmp =
        attachmentsDir() + QStringLiteral("/upload-") + uploadId + QStringLiteral(".blob.tmp");
    // Whatever happens below, the temporary blob does not outlive this call.
    struct Cleanup {
        QString path;
        ~Cleanup() { QFile::remove(path); }
    } cleanup{tmp};
    const SealedAttachmentFile sealed = co_await crypto_.encryptFile(path, tmp);
    Attachment a;
    a.mediaId =
        co_await media_.uploadFile(tmp, int64_t(sealed.size), sealed.digest, std::move(progress));
    // The blob can take its final name only now, as the id comes from the upload. QFile::rename
    // does not overwrite, hence the removal first. After a successful rename the cleanup finds
    // nothing to delete; after a failed one it deletes the blob, and a later open downloads it.
    // With an id of another form the upload still succeeds, just without a cached blob.
    if (isMediaId(a.mediaId)) {
        QFile::remove(blobPath(a.mediaId));
        QFile::rename(tmp, blobPath(a.mediaId));
    }
    a.key = sealed.key;
    a.sha256 = sealed.digest;
    a.size = size;
    a.mime = std::move(mime);
    a.name = std::move(name);
    co_return a;
}

QCoro::Task<void> AttachmentStore::cache(QString mediaId, Bytes plaintext) {
    // Caching is skipped silently for an id that cannot be a file name, whereas a failed write
    // raises an error.
    if (!isMediaId(mediaId))
        co_return;
    const Bytes sealed = co_await crypto_.seal(label(mediaId), std::move(plaintext));
    if (!QDir().mkpath(attachmentsDir()) || !writeAtomically(sealedPath(mediaId), sealed))
        throw fileError();
}

QCoro::Task<Bytes> AttachmentStore::open(Attachment a) {
    if (!isMediaId(a.mediaId))
        throw notFound();
    // Checked before any file is read or downloaded; the error's code points the caller to
    // openFile(), which has no such limit.
    if (a.size > kOpenInMemoryLimit)
        throw ApiError(413, QStringLiteral("open_as_file"));
    const QString sealedFile = sealedPath(a.mediaId);
    if (const auto sealed = readAll(sealedFile)) {
        // A sealed copy that no longer opens is deleted and the search goes on with the blob, so a
        // damaged cache costs a download and not the attachment.
        try {
            co_return co_await crypto_.open(label(a.mediaId), *sealed);
        } catch (const std::exception&) {
            QFile::remove(sealedFile);
        }
    }
    const QString blobFile = blobPath(a.mediaId);
    if (QFileInfo(blobFile).isFile()) {
        if (const auto blob = readAll(blobFile)) {
            try {
                co_return co_await crypto_.decrypt(a.key, a.sha256, *blob);
            } catch (const std::exception&) {
            }
        }
        // Reached only when the blob could not be read or decrypted, since success has already
        // returned.
        QFile::remove(blobFile);
    }
    const Bytes blob = co_await media_.download(a.mediaId);
    // A failure here goes to the caller, and because caching comes after it, bytes that did not
    // decrypt are never kept.
    Bytes plaintext = co_await crypto_.decrypt(a.key, a.sha256, blob);
    co_await cache(a.mediaId, plaintext);
    co_return plaintext;
}

QCoro::Task<QString> AttachmentStore::openFile(Attachment a) {
    if (!isMediaId(a.mediaId))
        throw notFound();
    const QString opened = openedPath(a.mediaId);
    const QFileInfo openedInfo(opened);
    // A ready copy counts only at the exact declared size. If 20 MB are expected and an
    // interrupted decryption left 5 MB, the work is done again.
    if (openedInfo.isFile() && openedInfo.size() == a.size)
        co_return opened;
    // Decrypted copies live only in this folder, readable by nobody else.
    if (!ensurePrivateFolder(openedDir()))
        throw fileError();
    const QString sealedFile = sealedPath(a.mediaId);
    if (const auto sealed = readAll(sealedFile)) {
        std::optional<Bytes> plaintext;
        try {
            plaintext = co_await crypto_.open(label(a.mediaId), *sealed);
        } catch (const std::exception&) {
            QFile::remove(sealedFile);
        }
        if (plaintext) {
            if (!writeAtomically(opened, *plaintext))
                throw fileError();
            co_return opened;
        }
    }
    const QString blobFile = blobPath(a.mediaId);
    if (!QFileInfo(blobFile).isFile()) {
        if (!QDir().mkpath(attachmentsDir()))
            throw fileError();
        // Downloaded under another name and renamed when complete, so a broken download is not
        // taken for a finished blob by the next call.
        const QString part = blobFile + QStringLiteral(".part");
        co_await media_.downloadFile(a.mediaId, part);
        if (!QFile::rename(part, blobFile))
            throw fileError();
    }
    bool failed = false;
    try {
        co_await crypto_.decryptFile(a.key, a.sha256, blobFile, opened);
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) {
        // Both files go: the blob because it would fail again, the output because it may be partly
        // written. The next call then downloads afresh. Unlike open(), this call does not retry by
        // itself.
        QFile::remove(blobFile);
        QFile::remove(opened);
        throw ApiError(409, QStringLiteral("digest_mismatch"));
    }
    QFile::setPermissions(opened, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    co_return opened;
}

void AttachmentStore::forget(const QString& mediaId) {
    if (!isMediaId(mediaId))
        return;
    // A form that does not exist is passed over, so forgetting an attachment that was never cached
    // does nothing.
    for (const QString& path : {sealedPath(mediaId), blobPath(mediaId), openedPath(mediaId)}) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return;
    }
}

// Looks only at which file exists, without opening it, and prefers the blob when both do. The flag
// is true for the vault-sealed form, which openKept() can read with the id alone; a blob needs the
// attachment's key and digest.
std::optional<KeptAttachment> AttachmentStore::kept(const QString& mediaId) const {
    if (!isMediaId(mediaId))
        return std::nullopt;
    if (QFileInfo(blobPath(mediaId)).isFile())
        return KeptAttachment{blobPath(mediaId), false};
    if (QFileInfo(sealedPath(mediaId)).isFile())
        return KeptAttachment{sealedPath(mediaId), true};
    return std::nullopt;
}

// Unlike open(), it leaves the file in place when opening fails and passes the error on.
QCoro::Task<Bytes> AttachmentStore::openKept(QString mediaId, QString file) {
    const auto sealed = readAll(file);
    if (!sealed)
        throw fileError();
    co_return co_await crypto_.open(label(mediaId), *sealed);
}

int AttachmentStore::clearCache() {
    QDir dir(attachmentsDir());
    if (!dir.exists())
        return 0;
    int deleted = 0;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        // Names ending in ".tmp" belong to writes and uploads still under way, such as
        // "upload-7.blob.tmp", and must not vanish beneath them.
        if (name.endsWith(QLatin1String(".tmp")))
            continue;
        if ((name.endsWith(QLatin1String(".bin")) || name.endsWith(QLatin1String(".blob"))) &&
            dir.remove(name))
            ++deleted;
    }
    return deleted;
}

// Counts whatever lies in the folder, including ".tmp" and ".part" files that clearCache() leaves,
// so the total need not be 0 right after clearing.
int64_t AttachmentStore::cacheBytes() const {
    const QDir dir(attachmentsDir());
    if (!dir.exists())
        return 0;
    int64_t total = 0;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        total += info.size();
    return total;
}

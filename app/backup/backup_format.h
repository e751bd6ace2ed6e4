#pragma once

// The chat backup file: a 102-byte authenticated header, then the plaintext in sealed chunks.
// Integers are big-endian; lengths and counts are unsigned and checked.

#include "backup/backup_part.h"
#include "platform/bytes.h"
#include "platform/json_fwd.h"

#include <QByteArrayView>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QString>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>

enum class BackupKdf : uint8_t { password = 1, code = 2 };

struct KdfParams {
    BackupKdf kdf = BackupKdf::code;
    uint32_t memoryKiB = 0;
    uint32_t iterations = 0;
    uint32_t lanes = 0;
    Bytes salt = Bytes(16, '\0');

    // The parameters of every code key: no Argon2id fields, a zero salt.
    static KdfParams code();
    // Fresh password parameters; the salt comes from `random` (16 bytes), else the secure source.
    static KdfParams argon2id(uint32_t iterations = 3, uint32_t lanes = 1,
                              uint32_t memoryKiB = 65536,
                              const std::function<Bytes(int)>& random = {});

    // {"kdf", "m", "t", "p", "salt"}; fromJson throws JsonFormatError on a wrong type.
    Json toJson() const;
    static KdfParams fromJson(const Json& j);

    bool operator==(const KdfParams&) const = default;
};

struct BackupKey {
    KdfParams params;
    Bytes key; // 32 bytes

    // The params' object plus "key".
    Json toJson() const;
    static BackupKey fromJson(const Json& j);

    bool operator==(const BackupKey&) const = default;
};

enum class BackupProblem { notABackup, wrongKey, damaged };

const char* backupProblemName(BackupProblem p);

// The one failure of reading a backup. Its text names the problem only, never file contents.
class BackupRefused : public std::exception {
public:
    explicit BackupRefused(BackupProblem problem);
    BackupProblem problem() const { return problem_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    BackupProblem problem_;
    std::string text_;
};

// A writer failure that is no file-system failure: a part that lied about its length.
class BackupWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kBackupHeaderSize = 102;
inline constexpr uint32_t kBackupChunkSize = 1048576;
inline constexpr int kBackupTagSize = 16;

struct BackupHeader {
    KdfParams params;
    Bytes fileSalt;
    uint32_t chunkSize = 0;
    uint32_t chunkCount = 0;
    uint64_t total = 0;
    Bytes raw; // the 102 header bytes, tag included

    // Throws BackupRefused: notABackup for another format or impossible parameters, damaged for
    // a count that does not fit the total.
    static BackupHeader parse(const Bytes& bytes);
    // max(1, ceil(total / size)), without overflow for any total below 2^64.
    static uint64_t chunksFor(uint64_t total, uint64_t size);

    // The header bytes, BE32(index) and 1 for the last chunk, else 0.
    Bytes chunkAad(uint32_t index) const;
    uint64_t fileLength() const;
    // Plaintext bytes of chunk `index`.
    uint32_t chunkPlainLength(uint32_t index) const;
};

// Reads the first 102 bytes (fewer when the file is shorter) and parses them. A file that
// cannot be opened passes its failure through as std::runtime_error.
BackupHeader readBackupHeader(const QString& file);

// A sealed chunk where the cipher left it: `bytes` stays valid while `holder` lives.
struct HeldChunk {
    std::shared_ptr<const void> holder;
    QByteArrayView bytes;
};

// Seals and opens one chunk under the chunk key. Index -1 is the header tag's.
class ChunkCipher {
public:
    virtual ~ChunkCipher() = default;
    virtual QCoro::Task<Bytes> seal(Bytes key, int64_t index, Bytes associatedData,
                                    Bytes plaintext) const = 0;
    // Any failure is BackupRefused(damaged).
    virtual QCoro::Task<Bytes> open(Bytes key, int64_t index, Bytes associatedData,
                                    Bytes sealed) const = 0;

    // Seals without copying the result out again. The plaintext is read before the call first
    // suspends, so its memory may be reused once the call returns. By default through seal(),
    // on a copy of the plaintext.
    virtual QCoro::Task<HeldChunk> sealHeld(Bytes key, int64_t index, Bytes associatedData,
                                            Bytes plaintext) const;
    // Opens without copying the plaintext out again. The sealed bytes are read before the call
    // first suspends, so their memory may be reused once the call returns. By default through
    // open(), on a copy of the sealed bytes. Any failure is BackupRefused(damaged).
    virtual QCoro::Task<HeldChunk> openHeld(Bytes key, int64_t index, Bytes associatedData,
                                            Bytes sealed) const;
};

// The native library's chunk operations. sealHeld and openHeld take the result from the
// library's reply as it lies, so a chunk is not copied once more; the bridge encodes the
// input into its request before it suspends.
class NativeChunkCipher : public ChunkCipher {
public:
    QCoro::Task<Bytes> seal(Bytes key, int64_t index, Bytes associatedData,
                            Bytes plaintext) const override;
    QCoro::Task<Bytes> open(Bytes key, int64_t index, Bytes associatedData,
                            Bytes sealed) const override;
    QCoro::Task<HeldChunk> sealHeld(Bytes key, int64_t index, Bytes associatedData,
                                    Bytes plaintext) const override;
    QCoro::Task<HeldChunk> openHeld(Bytes key, int64_t index, Bytes associatedData,
                                    Bytes sealed) const override;
};

std::shared_ptr<const ChunkCipher> nativeChunkCipher();

// HKDF-SHA256 (RFC 5869); an empty salt is the hash length of zeros.
Bytes hkdfSha256(const Bytes& ikm, const Bytes& salt, const QByteArray& info, int length);
// The per-file chunk key.
Bytes backupChunkKey(const Bytes& backupKey, const Bytes& fileSalt);

using BackupProgress = std::function<void(uint64_t done, uint64_t total)>;

class BackupChunks;

// A backup whose header tag opened under the key and whose length matches the header.
class OpenedBackup {
public:
    // Tag first (wrongKey), then the length (damaged).
    static QCoro::Task<OpenedBackup> open(QString file, BackupKey key,
                                          std::shared_ptr<const ChunkCipher> cipher = {});

    const BackupHeader& header() const { return header_; }
    const QString& file() const { return file_; }

    // The plaintext chunk by chunk, each authenticated before it is handed out; progress after
    // each.
    std::unique_ptr<BackupChunks> chunks(BackupProgress progress = {}) const;
    // Reads and authenticates every chunk, keeping none.
    QCoro::Task<void> verify(BackupProgress progress = {}) const;

    OpenedBackup(OpenedBackup&&) noexcept;
    OpenedBackup& operator=(OpenedBackup&&) noexcept;
    ~OpenedBackup();

private:
    OpenedBackup() = default;
    QString file_;
    BackupHeader header_;
    Bytes chunkKey_;
    std::shared_ptr<const ChunkCipher> cipher_;
};

// The pull reader of an opened backup. The file is open only while reading: closed at the end,
// on the first failure and on cancel().
//
// While the caller works on one chunk, the next one is already being opened, so the cipher's
// work overlaps the caller's and the file's. Each open is still awaited before the next starts:
// one chunk is in flight at a time. A chunk is handed out only once its own open succeeded, in
// order; a failure of the chunk read ahead surfaces when that chunk is asked for, not before.
// Besides the chunk handed out, the reader holds one sealed chunk.
class BackupChunks : public ByteStream {
public:
    static constexpr int kOpensAhead = 1;

    BackupChunks(QString file, BackupHeader header, Bytes chunkKey,
                 std::shared_ptr<const ChunkCipher> cipher, BackupProgress progress);
    ~BackupChunks() override;

    QCoro::Task<std::optional<Bytes>> next() override;
    void cancel() override;
    bool isOpen() const;

private:
    friend class OpenedBackup;
    struct Opening;

    // The next chunk where the cipher left it, authenticated.
    QCoro::Task<std::optional<HeldChunk>> nextHeld();
    // Reads and starts opening chunks until kOpensAhead are in flight or the file ends.
    void startOpens();
    void stop();
    void close();

    QString path_;
    BackupHeader header_;
    Bytes chunkKey_;
    std::shared_ptr<const ChunkCipher> cipher_;
    BackupProgress progress_;
    std::unique_ptr<class QFile> file_;
    // Chunks read and being opened, in order; the first is the next one handed out.
    std::deque<std::unique_ptr<Opening>> ahead_;
    // Each chunk is read here and copied into the cipher's request before the next is read.
    Bytes sealed_;
    // Reused from chunk to chunk while the reader's caller lets go of each piece in time.
    Bytes plain_;
    uint32_t index_ = 0; // the next chunk handed out
    uint32_t read_ = 0;  // the next chunk read from the file
    uint64_t done_ = 0;
    bool finished_ = false;
};

// Writes the whole file (an existing one is truncated) and returns its length. `random` gives
// the 32-byte file salt (tests and fixtures); production leaves it empty.
QCoro::Task<uint64_t> writeBackup(BackupKey key, QString file, QList<BackupPart> parts,
                                  std::shared_ptr<const ChunkCipher> cipher = {},
                                  std::function<Bytes(int)> random = {});

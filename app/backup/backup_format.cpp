/*
 * Writes and reads the encrypted backup file: a header that ends in a tag, then sealed chunks of
 * equal size, the last one possibly shorter. writeBackup fixes the total and chunk count, seals
 * the header, then pours the parts into chunks. Reading starts at OpenedBackup::open, which proves
 * key and header before a chunk is touched; BackupChunks then opens chunks ahead of use yet hands
 * them out in file order. Header and chunk index go into each chunk's seal, so both sides must
 * build them byte for byte alike. The cipher is replaceable, with the native one as default.
 */
#include "backup/backup_format.h"

#include "backup/backup_labels.h"
#include "bridge/native_lib.h"
#include "platform/detach.h"
#include "platform/ids.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <cstring>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <optional>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The array also has the literal's closing zero byte, so the code that uses it gives the length 8
// itself.
constexpr char kMagic[] = "VARNOKBK";
constexpr uint64_t kTopBit = uint64_t(1) << 63;

// Big-endian, through uint8_t so that a signed char cannot spread its sign bit: 00 00 04 00 gives
// 1024. The caller makes sure that at + 4 lies within b.
uint32_t be32(const Bytes& b, int at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

uint64_t be64(const Bytes& b, int at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

void putBe32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((v >> shift) & 0xff));
}

void putBe64(Bytes& out, uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(static_cast<char>((v >> shift) & 0xff));
}

[[noreturn]] void refuse(BackupProblem p) {
    throw BackupRefused(p);
}

void wipe(Bytes& b) {
    if (!b.isEmpty())
        OPENSSL_cleanse(b.data(), static_cast<size_t>(b.size()));
}

// The 86 field bytes before the tag.
Bytes headerFields(const KdfParams& params, const Bytes& fileSalt, uint32_t chunkSize,
                   uint32_t count, uint64_t total) {
    // Offsets, which parse reads back: magic 0, version 8, KDF 9, memory 10, iterations 14, lanes
    // 18, KDF salt 22, file salt 38, chunk size 70, chunk count 74, total 78, end 86. Both salts
    // must come in full, 16 and 32 bytes, because a shorter one would shift what follows. A code
    // key writes zeros for its KDF fields.
    Bytes out;
    out.reserve(kBackupHeaderSize);
    out.append(kMagic, 8);
    out.append('\x01');
    out.append(static_cast<char>(params.kdf));
    const bool password = params.kdf == BackupKdf::password;
    putBe32(out, password ? params.memoryKiB : 0);
    putBe32(out, password ? params.iterations : 0);
    putBe32(out, password ? params.lanes : 0);
    out.append(password ? params.salt.left(16) : Bytes(16, '\0'));
    out.append(fileSalt);
    putBe32(out, chunkSize);
    putBe32(out, count);
    putBe64(out, total);
    return out;
}

bool syncToDisk(QFile& f) {
    // flush moves QFile's buffer to the system, and the call below moves the system's cache to the
    // disk; without the first, the second could miss the last bytes.
    if (!f.flush())
        return false;
#ifdef Q_OS_WIN
    return ::_commit(f.handle()) == 0;
#else
    return ::fsync(f.handle()) == 0;
#endif
}

// Starts writing out what the file holds so far without waiting for it, so the disk works
// while the next chunks are sealed and the closing fsync finds little left to do.
void startWriteback(QFile& f) {
#ifdef Q_OS_LINUX
    if (f.flush())
        ::sync_file_range(f.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(f);
#endif
}

// `into` holds a copy of `bytes`, in its own memory when nothing else shares it.
void reuseAs(Bytes& into, QByteArrayView bytes) {
    // If someone still holds the previous contents, let them keep that memory and start afresh;
    // resizing the shared array would first copy old bytes that are about to be overwritten.
    if (!into.isDetached())
        into = Bytes();
    into.resize(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(into.data(), bytes.data(), static_cast<size_t>(bytes.size()));
}

std::shared_ptr<const ChunkCipher> orNative(std::shared_ptr<const ChunkCipher> c) {
    return c ? std::move(c) : nativeChunkCipher();
}

} // namespace

const char* backupProblemName(BackupProblem p) {
    switch (p) {
    case BackupProblem::notABackup:
        return "notABackup";
    case BackupProblem::wrongKey:
        return "wrongKey";
    case BackupProblem::damaged:
        return "damaged";
    }
    return "damaged";
}

BackupRefused::BackupRefused(BackupProblem problem)
    : problem_(problem)
    , text_(std::string("BackupRefused(") + backupProblemName(problem) + ")") {}

KdfParams KdfParams::code() {
    return KdfParams{};
}

uint64_t BackupHeader::chunksFor(uint64_t total, uint64_t size) {
    if (size == 0)
        throw std::invalid_argument("chunk size 0");
    // Rounds up without adding size - 1 to total, which could overflow. With size 1024, a total of
    // 2500 gives 3 chunks and 2048 gives 2. A total of 0 still gives one, empty, chunk, so there
    // is a last chunk to mark in every backup.
    const uint64_t whole = total / size + (total % size != 0 ? 1 : 0);
    return whole == 0 ? 1 : whole;
}

// What does not look like this format is notABackup; a chunk count that contradicts the other
// fields is damaged. The length check comes first because the fixed offsets below rely on it.
// Longer input is allowed, and raw keeps just the header.
BackupHeader BackupHeader::parse(const Bytes& bytes) {
    if (bytes.size() < kBackupHeaderSize)
        refuse(BackupProblem::notABackup);
    for (int i = 0; i < 8; ++i) {
        if (bytes[i] != kMagic[i])
            refuse(BackupProblem::notABackup);
    }
    if (static_cast<uint8_t>(bytes[8]) != 1)
        refuse(BackupProblem::notABackup);
    const uint8_t kdfId = static_cast<uint8_t>(bytes[9]);
    if (kdfId != 1 && kdfId != 2)
        refuse(BackupProblem::notABackup);

    BackupHeader h;
    h.params.kdf = static_cast<BackupKdf>(kdfId);
    h.params.memoryKiB = be32(bytes, 10);
    h.params.iterations = be32(bytes, 14);
    h.params.lanes = be32(bytes, 18);
    h.params.salt = bytes.mid(22, 16);
    if (h.params.kdf == BackupKdf::password) {
        const KdfParams& p = h.params;
        // Memory must be at least 8 KiB for each lane, so 4 lanes need 32; the product is taken in
        // 64 bits. The upper limits, 16 lanes, 16 iterations and 1048576 KiB, bound the work a
        // file can ask for before its key can be checked.
        if (p.lanes < 1 || p.lanes > 16 || p.iterations < 1 || p.iterations > 16 ||
            uint64_t(p.memoryKiB) < uint64_t(8) * p.lanes || p.memoryKiB > 1048576)
            refuse(BackupProblem::notABackup);
    } else {
        // A code key's fields carry nothing; the key's own params are the shared constant.
        h.params = KdfParams::code();
    }
    h.fileSalt = bytes.mid(38, 32);
    h.chunkSize = be32(bytes, 70);
    h.chunkCount = be32(bytes, 74);
    h.total = be64(bytes, 78);
    if (h.chunkSize < 1024 || h.chunkSize > kBackupChunkSize || (h.total & kTopBit) != 0)
        refuse(BackupProblem::notABackup);
    // The count follows from the other two fields and must agree with them. The comparison is in
    // 64 bits, so a total that needs more chunks than the 32-bit field can hold never matches.
    if (chunksFor(h.total, h.chunkSize) != h.chunkCount)
        refuse(BackupProblem::damaged);
    h.raw = bytes.left(kBackupHeaderSize);
    return h;
}

// Ties a chunk to this header, its position and whether it is the last. With 3 chunks, index 2
// ends in 01 and the others in 00. A chunk that was moved, or taken from a file with another
// header, therefore fails to open.
Bytes BackupHeader::chunkAad(uint32_t index) const {
    Bytes out = raw;
    putBe32(out, index);
    out.append(index + 1 == chunkCount ? '\x01' : '\x00');
    return out;
}

uint64_t BackupHeader::fileLength() const {
    return uint64_t(kBackupHeaderSize) + total + uint64_t(kBackupTagSize) * chunkCount;
}

// The last chunk has what the full ones leave: for a total of 2500 and chunks of 1024, 2500 - 2 *
// 1024 = 452. Needs index below chunkCount; an empty backup gives 0.
uint32_t BackupHeader::chunkPlainLength(uint32_t index) const {
    if (index + 1 < chunkCount)
        return chunkSize;
    return static_cast<uint32_t>(total - uint64_t(chunkCount - 1) * chunkSize);
}

BackupHeader readBackupHeader(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("backup file cannot be opened");
    // A file shorter than the header gives fewer bytes, which parse refuses as notABackup. A file
    // that cannot be opened is a runtime_error instead, since that says nothing about its
    // contents.
    const Bytes head = f.read(kBackupHeaderSize);
    f.close();
    return BackupHeader::parse(head);
}

QCoro::Task<Bytes> NativeChunkCipher::seal(Bytes key, int64_t index, Bytes associatedData,
                                           Bytes plaintext) const {
    // The header is sealed with index -1, which becomes 2^64 - 1 here. Chunk indexes are 32 bits
    // wide, so the two never meet under one key.
    auto sealed = backupSealChunk(std::move(key), static_cast<uint64_t>(index),
                                  std::move(associatedData), std::move(plaintext));
    co_return co_await std::move(sealed);
}

QCoro::Task<Bytes> NativeChunkCipher::open(Bytes key, int64_t index, Bytes associatedData,
                                           Bytes sealed) const {
    try {
        auto opened = backupOpenChunk(std::move(key), static_cast<uint64_t>(index),
                                      std::move(associatedData), std::move(sealed));
        Bytes plain = co_await std::move(opened);
        co_return plain;
    } catch (const std::exception&) {
        // The cause is not told apart at this level; OpenedBackup::open turns the same refusal
        // into wrongKey for the header.
        refuse(BackupProblem::damaged);
    }
}

QCoro::Task<HeldChunk> NativeChunkCipher::sealHeld(Bytes key, int64_t index, Bytes associatedData,
                                                   Bytes plaintext) const {
    auto sealing = backupSealChunkInReply(std::move(key), static_cast<uint64_t>(index),
                                          std::move(associatedData), std::move(plaintext));
    ReplyBytes sealed = co_await std::move(sealing);
    HeldChunk held{std::move(sealed.reply), sealed.bytes};
    co_return held;
}

QCoro::Task<HeldChunk> NativeChunkCipher::openHeld(Bytes key, int64_t index, Bytes associatedData,
                                                   Bytes sealed) const {
    std::optional<ReplyBytes> opened;
    try {
        auto opening = backupOpenChunkInReply(std::move(key), static_cast<uint64_t>(index),
                                              std::move(associatedData), std::move(sealed));
        opened = co_await std::move(opening);
    } catch (const std::exception&) {
        refuse(BackupProblem::damaged);
    }
    HeldChunk held{std::move(opened->reply), opened->bytes};
    co_return held;
}

namespace {

// seal() and open() may read their input after they suspend: they get a copy of their own, so
// the caller's memory is not kept for them.
Bytes ownCopy(const Bytes& b) {
    return Bytes(b.constData(), b.size());
}

QCoro::Task<HeldChunk> held(QCoro::Task<Bytes> running) {
    Bytes result = co_await std::move(running);
    // Moved into shared memory first and viewed afterwards, so the view refers to the bytes its
    // owner keeps alive.
    auto kept = std::make_shared<const Bytes>(std::move(result));
    co_return HeldChunk{kept, QByteArrayView(*kept)};
}

} // namespace

// Not a coroutine itself: the copy is made before this returns, so the caller may pass a view of a
// buffer and reuse the buffer straight away.
QCoro::Task<HeldChunk> ChunkCipher::sealHeld(Bytes key, int64_t index, Bytes associatedData,
                                             Bytes plaintext) const {
    return held(seal(std::move(key), index, std::move(associatedData), ownCopy(plaintext)));
}

QCoro::Task<HeldChunk> ChunkCipher::openHeld(Bytes key, int64_t index, Bytes associatedData,
                                             Bytes sealed) const {
    return held(open(std::move(key), index, std::move(associatedData), ownCopy(sealed)));
}

std::shared_ptr<const ChunkCipher> nativeChunkCipher() {
    static const auto cipher = std::make_shared<const NativeChunkCipher>();
    return cipher;
}

Bytes hkdfSha256(const Bytes& ikm, const Bytes& salt, const QByteArray& info, int length) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    // The context holds its own reference to the algorithm, and freeing null does nothing, so this
    // suits both outcomes.
    EVP_KDF_free(kdf);
    if (!ctx)
        throw std::runtime_error("hkdf unavailable");
    // OpenSSL takes an absent salt as the hash length of zeros, as RFC 5869 says.
    const Bytes zeroSalt(32, '\0');
    const Bytes& useSalt = salt.isEmpty() ? zeroSalt : salt;
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(ikm.constData()),
                                          static_cast<size_t>(ikm.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                          const_cast<char*>(useSalt.constData()),
                                          static_cast<size_t>(useSalt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.constData()),
                                          static_cast<size_t>(info.size())),
        OSSL_PARAM_construct_end(),
    };
    Bytes out(length, Qt::Uninitialized);
    const int ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(out.data()),
                                  static_cast<size_t>(out.size()), params);
    EVP_KDF_CTX_free(ctx);
    if (ok != 1)
        throw std::runtime_error("hkdf failed");
    return out;
}

// A fresh file salt gives each file its own chunk key even under one backup key, so chunk indexes
// can start at 0 in every file.
Bytes backupChunkKey(const Bytes& backupKey, const Bytes& fileSalt) {
    return hkdfSha256(backupKey, fileSalt, QByteArray(kBackupChunkLabel), 32);
}

// --- reading ----------------------------------------------------------------------------------

OpenedBackup::OpenedBackup(OpenedBackup&&) noexcept = default;
OpenedBackup& OpenedBackup::operator=(OpenedBackup&&) noexcept = default;
OpenedBackup::~OpenedBackup() {
    wipe(chunkKey_);
}

QCoro::Task<OpenedBackup> OpenedBackup::open(QString file, BackupKey key,
                                             std::shared_ptr<const ChunkCipher> cipher) {
    OpenedBackup b;
    b.file_ = file;
    b.header_ = readBackupHeader(file);
    b.cipher_ = orNative(std::move(cipher));
    b.chunkKey_ = backupChunkKey(key.key, b.header_.fileSalt);
    try {
        // The header's tag is a sealed empty text with the 86 field bytes as associated data. It
        // opens only with the right key and unchanged fields, so an altered header is reported as
        // wrongKey too.
        auto tag = b.cipher_->open(b.chunkKey_, -1, b.header_.raw.left(86), b.header_.raw.mid(86));
        co_await std::move(tag);
    } catch (const BackupRefused&) {
        refuse(BackupProblem::wrongKey);
    }
    // Compared after the tag has vouched for the header's total and count. With the right key, a
    // file cut short or extended is thus damaged, before any chunk is read.
    if (static_cast<uint64_t>(QFile(file).size()) != b.header_.fileLength())
        refuse(BackupProblem::damaged);
    co_return std::move(b);
}

std::unique_ptr<BackupChunks> OpenedBackup::chunks(BackupProgress progress) const {
    return std::make_unique<BackupChunks>(file_, header_, chunkKey_, cipher_, std::move(progress));
}

QCoro::Task<void> OpenedBackup::verify(BackupProgress progress) const {
    // Each chunk is dropped where the cipher left it: nothing is kept, so nothing is copied.
    auto reader = chunks(std::move(progress));
    while (true) {
        auto piece = reader->nextHeld();
        if (!(co_await std::move(piece)))
            break;
    }
}

namespace {

// Keeps the cipher alive until its open ends, also when the reader has gone by then.
QCoro::Task<HeldChunk> openKeepingCipher(std::shared_ptr<const ChunkCipher> cipher, Bytes key,
                                         uint32_t index, Bytes associatedData, Bytes sealed) {
    auto opening =
        cipher->openHeld(std::move(key), index, std::move(associatedData), std::move(sealed));
    HeldChunk held = co_await std::move(opening);
    co_return held;
}

} // namespace

// A chunk read from the file and being opened; no task when the file ended inside it.
struct BackupChunks::Opening {
    std::optional<QCoro::Task<HeldChunk>> task;
};

BackupChunks::BackupChunks(QString file, BackupHeader header, Bytes chunkKey,
                           std::shared_ptr<const ChunkCipher> cipher, BackupProgress progress)
    : path_(std::move(file))
    , header_(std::move(header))
    , chunkKey_(std::move(chunkKey))
    , cipher_(std::move(cipher))
    , progress_(std::move(progress)) {}

BackupChunks::~BackupChunks() {
    stop();
    wipe(chunkKey_);
}

bool BackupChunks::isOpen() const {
    return file_ != nullptr;
}

void BackupChunks::close() {
    if (file_)
        file_->close();
    file_.reset();
}

namespace {

QCoro::Task<void> dropWhenDone(QCoro::Task<HeldChunk> open) {
    try {
        co_await std::move(open);
    } catch (...) {
    }
}

} // namespace

// Opens still running finish on their own, as detached tasks; their results are dropped.
void BackupChunks::stop() {
    // Set before anything else, so a nextHeld suspended on a chunk sees it when it resumes. A
    // second stop finds ahead_ empty and the file gone, and changes nothing.
    finished_ = true;
    for (const std::unique_ptr<Opening>& opening : ahead_)
        if (opening->task && !opening->task->isReady())
            detach(nullptr, dropWhenDone(std::move(*opening->task)),
                   QStringLiteral("backup chunk open"));
    ahead_.clear();
    close();
}

void BackupChunks::cancel() {
    stop();
}

void BackupChunks::startOpens() {
    // read_ counts chunks taken from the file, index_ those handed out. Opens may finish in any
    // order, but ahead_ keeps file order and nextHeld takes from the front.
    while (read_ < header_.chunkCount && ahead_.size() < size_t(kOpensAhead)) {
        const uint32_t i = read_++;
        auto opening = std::make_unique<Opening>();
        const qint64 want = qint64(header_.chunkPlainLength(i)) + kBackupTagSize;
        // One buffer serves all reads. QCoro tasks run at once up to their first suspension, and
        // this relies on openHeld having taken the sealed bytes by then; a cipher that read them
        // later would see the next chunk.
        sealed_.resize(want);
        if (file_->read(sealed_.data(), want) != want) {
            // Refused when this chunk is asked for; nothing after it is read.
            read_ = header_.chunkCount;
            ahead_.push_back(std::move(opening));
            break;
        }
        opening->task.emplace(openKeepingCipher(cipher_, chunkKey_, i, header_.chunkAad(i),
                                                Bytes::fromRawData(sealed_.constData(), want)));
        ahead_.push_back(std::move(opening));
    }
}

QCoro::Task<std::optional<HeldChunk>> BackupChunks::nextHeld() {
    if (finished_)
        co_return std::nullopt;
    try {
        if (!file_) {
            file_ = std::make_unique<QFile>(path_);
            if (!file_->open(QIODevice::ReadOnly) || !file_->seek(kBackupHeaderSize))
                refuse(BackupProblem::damaged);
        }
        startOpens();
        // Not empty at this point: the last chunk sets finished_, so until then at least one chunk
        // is queued or was just queued by startOpens.
        const std::unique_ptr<Opening> front = std::move(ahead_.front());
        ahead_.pop_front();
        if (!front->task)
            refuse(BackupProblem::damaged);
        HeldChunk held = co_await std::move(*front->task);
        if (finished_) // cancelled while the chunk was being opened
            co_return std::nullopt;
        ++index_;
        // The next opens run while this chunk is handed out and used.
        startOpens();
        done_ += static_cast<uint64_t>(held.bytes.size());
        if (index_ == header_.chunkCount) {
            // Computed before stop closes the file. Both tests ask for exactly the announced
            // length, so bytes added after the last chunk refuse the backup, and the last chunk is
            // not handed out.
            const bool atEnd = static_cast<uint64_t>(file_->pos()) == header_.fileLength() &&
                               static_cast<uint64_t>(file_->size()) == header_.fileLength();
            stop();
            if (!atEnd)
                refuse(BackupProblem::damaged);
        }
        if (progress_)
            progress_(done_, header_.total);
        co_return held;
    } catch (...) {
        stop();
        throw;
    }
}

QCoro::Task<std::optional<Bytes>> BackupChunks::next() {
    auto opening = nextHeld();
    std::optional<HeldChunk> held = co_await std::move(opening);
    if (!held)
        co_return std::nullopt;
    // The returned array shares memory with plain_. If the caller has let it go by the next call,
    // the same allocation serves again; if not, reuseAs leaves it untouched.
    reuseAs(plain_, held->bytes);
    held.reset();
    Bytes plain = plain_;
    co_return plain;
}

// --- writing ----------------------------------------------------------------------------------

namespace {

// Seals the chunks in order, one ahead of the one being written: the cipher takes its copy of
// a chunk's plaintext when the seal starts, so a worker seals chunk i + 1 while this thread
// writes chunk i, and the writer's one buffer is free again at once.
class ChunkSequence {
public:
    ChunkSequence(QFile& out, const ChunkCipher& cipher, const Bytes& chunkKey,
                  const BackupHeader& header)
        : out_(out)
        , cipher_(cipher)
        , chunkKey_(chunkKey)
        , header_(header) {}

    // A seal left running on a failure finishes on its own; its result is dropped.
    QCoro::Task<void> put(const char* data, qsizetype size) {
        if (index_ >= header_.chunkCount)
            throw BackupWriteError("backup chunk count");
        // Started before the earlier chunk is written, which is what lets the two overlap.
        // writeAhead then empties ahead_, so at most one chunk waits there.
        auto next = cipher_.sealHeld(chunkKey_, index_, header_.chunkAad(index_),
                                     Bytes::fromRawData(data, size));
        ++index_;
        auto writing = writeAhead();
        co_await std::move(writing);
        ahead_.emplace(std::move(next));
    }

    // Writes the last chunk; gives how many were written.
    QCoro::Task<uint32_t> finish() {
        auto writing = writeAhead();
        co_await std::move(writing);
        co_return index_;
    }

private:
    QCoro::Task<void> writeAhead() {
        if (!ahead_)
            co_return;
        QCoro::Task<HeldChunk> sealing = std::move(*ahead_);
        ahead_.reset();
        const HeldChunk sealed = co_await std::move(sealing);
        if (out_.write(sealed.bytes.data(), sealed.bytes.size()) != sealed.bytes.size())
            throw std::runtime_error("backup file write failed");
        startWriteback(out_);
    }

    QFile& out_;
    const ChunkCipher& cipher_;
    const Bytes& chunkKey_;
    const BackupHeader& header_;
    std::optional<QCoro::Task<HeldChunk>> ahead_;
    uint32_t index_ = 0;
};

} // namespace

QCoro::Task<uint64_t> writeBackup(BackupKey key, QString file, QList<BackupPart> parts,
                                  std::shared_ptr<const ChunkCipher> cipher,
                                  std::function<Bytes(int)> random) {
    cipher = orNative(std::move(cipher));
    uint64_t total = 0;
    for (const BackupPart& p : parts) {
        // Subtracting avoids an overflow in total + p.length. The largest sum allowed is 2^63 - 1,
        // as parse refuses a set top bit.
        if (p.length > (kTopBit - 1) - total)
            throw BackupWriteError("backup too long");
        total += p.length;
    }
    const uint64_t count64 = BackupHeader::chunksFor(total, kBackupChunkSize);
    if (count64 > UINT32_MAX)
        throw BackupWriteError("backup too long");
    const auto count = static_cast<uint32_t>(count64);

    const Bytes fileSalt = random ? random(32) : secureRandom(32);
    if (fileSalt.size() != 32)
        throw std::runtime_error("file salt of the wrong length");
    Bytes chunkKey = backupChunkKey(key.key, fileSalt);
    wipe(key.key);
    struct KeyWipe {
        Bytes& k;
        ~KeyWipe() { wipe(k); }
    } keyWipe{chunkKey};

    const Bytes fields = headerFields(key.params, fileSalt, kBackupChunkSize, count, total);
    auto tagging = cipher->seal(chunkKey, -1, fields, Bytes());
    const Bytes tag = co_await std::move(tagging);
    // Parsing its own header applies the reader's limits to the writer, and does so before the
    // target file is created or truncated.
    const BackupHeader header = BackupHeader::parse(fields + tag);

    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("backup file cannot be created");
    // QFile closes itself on every path out of here.
    if (out.write(header.raw) != kBackupHeaderSize)
        throw std::runtime_error("backup file write failed");

    Bytes buffer(kBackupChunkSize, Qt::Uninitialized);
    qsizetype fill = 0;
    uint64_t copied = 0;
    ChunkSequence chunks(out, *cipher, chunkKey, header);
    for (const BackupPart& part : parts) {
        std::unique_ptr<ByteStream> stream = part.open();
        uint64_t received = 0;
        while (true) {
            auto pulling = stream->next();
            std::optional<Bytes> piece = co_await std::move(pulling);
            if (!piece)
                break;
            received += static_cast<uint64_t>(piece->size());
            if (received > part.length)
                throw BackupWriteError("backup part grew while being written");
            qsizetype at = 0;
            while (at < piece->size()) {
                const qsizetype take = std::min(piece->size() - at, buffer.size() - fill);
                // Taken only when more bytes follow. With chunk size C and a total of 2C in one
                // piece, the first C bytes are sealed in place; for the second, copied + take
                // equals the total, so they go to the buffer.
                if (fill == 0 && take == buffer.size() && copied + uint64_t(take) < total) {
                    // A whole chunk inside the piece is sealed from where it lies.
                    copied += static_cast<uint64_t>(take);
                    auto sealing = chunks.put(piece->constData() + at, take);
                    co_await std::move(sealing);
                    at += take;
                    continue;
                }
                std::memcpy(buffer.data() + fill, piece->constData() + at,
                            static_cast<size_t>(take));
                fill += take;
                at += take;
                copied += static_cast<uint64_t>(take);
                // A full buffer is held back when it ends the backup, because the last chunk is
                // sealed after the loop.
                if (fill == buffer.size() && copied < total) {
                    auto sealing = chunks.put(buffer.constData(), fill);
                    co_await std::move(sealing);
                    fill = 0;
                }
            }
        }
        if (received != part.length)
            throw BackupWriteError("backup part changed while being written");
    }
    // Seals the last chunk whatever the total: a total of 0 seals an empty buffer as the single
    // chunk, and a multiple of the chunk size seals a full one.
    auto last = chunks.put(buffer.constData(), fill);
    co_await std::move(last);
    auto finishing = chunks.finish();
    const uint32_t written = co_await std::move(finishing);
    if (written != count)
        throw BackupWriteError("backup chunk count");
    // The length is returned, and so success reported, only once the sync has succeeded.
    if (!syncToDisk(out))
        throw std::runtime_error("backup file flush failed");
    out.close();
    co_return header.fileLength();
}

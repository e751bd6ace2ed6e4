/*
 * Encrypts a file into a padded, chunked AES-256-GCM blob and turns such a blob back into the
 * file, holding only fixed-size buffers in memory. Input comes through an InputReader; output is
 * gathered in a small buffer, which has to be ended with finish(). Encryption hashes the blob as
 * it writes it, while decryption first hashes the whole input and then reads it a second time to
 * open the chunks. Steps that fail throw, and the local guards then close the descriptors and
 * remove the output.
 */
#include "api/attachment_file/attachment_file.h"

#include "api/mls/attachment.h"
#include "api/mls/failure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::attachment_file {

namespace {

using namespace qm::attachment;

constexpr std::size_t kIoBuffer = 8 * 1024;
constexpr std::size_t kHashBuffer = 1024 * 1024;

[[noreturn]] void fail(const char* context) {
    failRejected(std::string("attachment file: ") + context);
}

// Fails on purpose with the context; the destructor closes whatever was opened.
class Fd {
public:
    explicit Fd(int fd = -1)
        : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

int openInput(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The mode applies only when the file is new; an existing one is emptied and keeps its
// permissions. Input and output must be different files, since O_TRUNC would empty the input
// before it is read.
int createOutput(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Buffered output through 8 KiB; every failure is "write".
class Output {
public:
    explicit Output(int fd)
        : fd_(fd) {}
    // Wipes the buffer, which holds plaintext during decryption, and does not write it out: bytes
    // not yet flushed are lost unless finish() was called.
    ~Output() { cleanse(buffer_, sizeof buffer_); }

    // Flushes whenever the buffer is full. Writing 20,000 bytes into an empty buffer sends out two
    // blocks of 8,192 and keeps 3,616 for later.
    void write(const uint8_t* data, std::size_t n) {
        while (n > 0) {
            const std::size_t room = sizeof buffer_ - used_;
            const std::size_t take = std::min(room, n);
            std::memcpy(buffer_ + used_, data, take);
            used_ += take;
            data += take;
            n -= take;
            if (used_ == sizeof buffer_)
                flush();
        }
    }

    void flush() {
        std::size_t done = 0;
        while (done < used_) {
            const ssize_t w = ::write(fd_, buffer_ + done, used_ - done);
            if (w < 0 && errno == EINTR)
                continue;
            // A write of zero bytes counts as a failure too, or the loop could go on forever
            // without progress.
            if (w <= 0)
                fail("write");
            done += static_cast<std::size_t>(w);
        }
        used_ = 0;
    }

    // Must be the last call on success. The fsync brings out write errors that the system has held
    // back, which the Fd destructor would ignore on close.
    void finish() {
        flush();
        int r;
        do {
            r = ::fsync(fd_);
        } while (r < 0 && errno == EINTR);
        if (r != 0)
            fail("write");
    }

private:
    int fd_;
    uint8_t buffer_[kIoBuffer];
    std::size_t used_ = 0;
};

// Deletes the output path unless disarmed.
class RemoveOnFailure {
public:
    explicit RemoveOnFailure(const std::string& path)
        : path_(path) {}
    ~RemoveOnFailure() {
        if (armed_)
            ::unlink(path_.c_str());
    }
    void disarm() { armed_ = false; }

private:
    // A reference, so the caller's string has to outlive the guard.
    const std::string& path_;
    bool armed_ = true;
};

// Big-endian, highest byte first: 258 is stored as six zero bytes, then 1 and 2.
void putLength(uint8_t* out, uint64_t n) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(n >> (56 - 8 * i));
}

uint64_t readLength(const uint8_t* in) {
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i)
        n = n << 8 | in[i];
    return n;
}

// Reads through the 8 KiB input buffer: the reader is asked for at most that much at a time.
std::size_t readBuffered(InputReader& in, uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    // Asked for 20,000 bytes, it requests 8,192, 8,192 and 3,616. A short answer means the end of
    // the data, which is why readers must not return less before that.
    while (done < n) {
        const std::size_t want = std::min(kIoBuffer, n - done);
        const std::size_t got = in.read(out + done, want);
        done += got;
        if (got < want)
            break;
    }
    return done;
}

} // namespace

// Keeps reading over short reads, so a count below n means the end of the file. readBuffered and
// the digest loop in decryptFile both rely on this to know when to stop.
std::size_t FdReader::read(uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd_, out + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            fail("read");
        if (r == 0)
            break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

SealedFile encryptFile(const std::string& inputPath, const std::string& outputPath) {
    Fd in(openInput(inputPath));
    if (!in.ok())
        fail("open input");
    struct stat st {};
    // Measured on the open descriptor, so the size belongs to the very file that is read, even if
    // the path is replaced meanwhile.
    if (::fstat(in.get(), &st) != 0)
        fail("size");
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size > kMaxFile)
        failRejected("attachment too large");
    FdReader reader(in.get());
    return encryptFrom(reader, size, outputPath);
}

// The size is only a claim by the caller. It fixes the padding and the length field before
// anything is read, so the input must deliver exactly that many bytes, and both fewer and more are
// failures.
SealedFile encryptFrom(InputReader& input, uint64_t size, const std::string& outputPath) {
    if (size > kMaxFile)
        failRejected("attachment too large");
    const uint64_t padded = paddedSize(size);
    const uint64_t chunks = chunkCount(padded);
    SealedFile result;
    result.key = SecretBytes(kKeySize);
    randomBytes(result.key.data(), result.key.size());
    NoncePrefix prefix;
    randomBytes(prefix.data(), prefix.size());

    // Declared before the output's Fd and so destroyed after it: the file is closed first, then
    // unlinked. Failures before this point leave an existing file at the path untouched.
    RemoveOnFailure cleanup(outputPath);
    Fd out(createOutput(outputPath));
    if (!out.ok())
        fail("create output");
    Output writer(out.get());
    Sha256Stream digest;
    uint8_t header[kHeader] = {kVersion};
    std::memcpy(header + 1, prefix.data(), prefix.size());
    writer.write(header, sizeof header);
    digest.update(ByteView(header, sizeof header));

    Aes256Gcm gcm(result.key.view(), Aes256Gcm::Direction::seal);
    SecretBytes chunk(kChunk);
    SecretBytes sealed(kSealedChunk);
    uint64_t owed = size;
    for (uint64_t i = 0; i < chunks; ++i) {
        const std::size_t chunkSize =
            static_cast<std::size_t>(std::min<uint64_t>(kChunk, padded - i * kChunk));
        std::size_t at = 0;
        if (i == 0) {
            // Only the first chunk carries the length, which takes its room from the data. Later
            // chunks hold data and padding alone.
            putLength(chunk.data(), size);
            at = kLengthField;
        }
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(owed, chunkSize - at));
        if (readBuffered(input, chunk.data() + at, want) != want)
            fail("input changed while reading");
        owed -= want;
        // The buffer still holds the previous chunk, so the rest has to be zeroed. Decryption
        // rejects padding that is not zero.
        std::memset(chunk.data() + at + want, 0, chunkSize - at - want);
        // The index makes each nonce different under this file's fresh key. The last chunk gets
        // its own label, so a blob cut off at a chunk boundary does not open: its new last chunk
        // was sealed under the other label.
        if (!gcm.seal(chunkNonce(prefix, i), chunkLabel(i + 1 == chunks),
                      ByteView(chunk.data(), chunkSize), sealed.data()))
            fail("seal");
        const ByteView segment(sealed.data(), chunkSize + kTagSize);
        writer.write(segment.data(), segment.size());
        digest.update(segment);
    }
    uint8_t extra;
    // One more byte here means that the input grew after its size was taken.
    if (readBuffered(input, &extra, 1) != 0)
        fail("input changed while reading");
    writer.finish();
    result.sha256 = digest.finish();
    result.size = padded + kTagSize * chunks + kHeader;
    cleanup.disarm();
    return result;
}

uint64_t decryptFile(ByteView key, ByteView digest, const std::string& inputPath,
                     const std::string& outputPath) {
    if (key.size() != kKeySize)
        fail("key");
    struct stat st {};
    if (::stat(inputPath.c_str(), &st) != 0)
        fail("open input");
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size <= 20)
        fail("short");
    {
        // This pass has its own block, so the large buffer and the descriptor are gone before the
        // second pass. A wrong digest fails here, before the output path is touched.
        Fd in(openInput(inputPath));
        if (!in.ok())
            fail("open input");
        FdReader reader(in.get());
        Bytes buffer(kHashBuffer);
        Sha256Stream sha;
        for (;;) {
            const std::size_t got = reader.read(buffer.data(), buffer.size());
            sha.update(ByteView(buffer.data(), got));
            // A short read ends the loop. An input of exactly 2 MiB takes two full reads and a
            // third that returns nothing.
            if (got < buffer.size())
                break;
        }
        const Sha256 actual = sha.finish();
        if (digest.size() != actual.size() || !constantTimeEqual(digest, actual))
            fail("digest");
    }

    // From here on the decryption pass has begun: any failure removes the output path.
    RemoveOnFailure cleanup(outputPath);
    Fd in(openInput(inputPath));
    if (!in.ok())
        fail("open input");
    FdReader reader(in.get());
    uint8_t header[kHeader];
    if (readBuffered(reader, header, kHeader) != kHeader || header[0] != kVersion)
        fail("header");
    NoncePrefix prefix;
    std::memcpy(prefix.data(), header + 1, prefix.size());

    Fd out(createOutput(outputPath));
    if (!out.ok())
        fail("create output");
    Output writer(out.get());
    Aes256Gcm gcm(key, Aes256Gcm::Direction::open);
    SecretBytes sealed(kSealedChunk);
    SecretBytes chunk(kChunk);
    // Rounded up: a body one byte longer than two sealed chunks counts as three, and the third
    // then fails for being shorter than a tag.
    const uint64_t chunks = (size - kHeader + kSealedChunk - 1) / kSealedChunk;
    uint64_t n = 0, owed = 0;
    for (uint64_t i = 0; i < chunks; ++i) {
        const std::size_t got = readBuffered(reader, sealed.data(), kSealedChunk);
        if (got < kTagSize || !gcm.open(chunkNonce(prefix, i), chunkLabel(i + 1 == chunks),
                                        ByteView(sealed.data(), got), chunk.data()))
            fail("chunk");
        const std::size_t plain = got - kTagSize;
        std::size_t at = 0;
        if (i == 0) {
            if (plain < kLengthField)
                fail("short");
            n = readLength(chunk.data());
            if (n > kMaxFile)
                fail("length");
            owed = n;
            at = kLengthField;
        }
        // Plaintext is written only after gcm.open has accepted its chunk. Once owed is zero, take
        // is zero as well and the chunk is pure padding.
        const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(owed, plain - at));
        writer.write(chunk.data() + at, take);
        owed -= take;
        for (std::size_t k = at + take; k < plain; ++k)
            if (chunk.data()[k] != 0)
                fail("padding");
        cleanse(chunk.data(), plain);
    }
    // The length field promised more bytes than the chunks held.
    if (owed > 0)
        fail("length");
    writer.finish();
    cleanup.disarm();
    return n;
}

} // namespace qm::attachment_file

/*
 * Checks the file-to-file sealer and opener against the in-memory pair, which serves as the
 * reference for the blob format. Tests put an input into a temporary folder, run encryptFile,
 * encryptFrom or decryptFile, then look at the error text and at what is left at the output path.
 * Failures found before the decryption pass must leave an existing output as it was, while
 * failures during it must leave no output at all.
 */
#include "api/attachment_file/attachment_file.h"
#include "api/mls/attachment.h"
#include "attachment_support.h"
#include "temp_dir.h"
#include "test_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace qmtest;
namespace at = qm::attachment;
namespace af = qm::attachment_file;
using qm::Bytes;

const Bytes kFileKey = counting(32);
const at::NoncePrefix kFilePrefix = {1, 2, 3, 4};

class AttachmentFile : public ::testing::Test {
protected:
    // Has to come first: members are built in order of declaration, and in and out both call dir.
    TempDir dir;
    std::string in = dir.file("in");
    std::string out = dir.file("out");
};

// Returns a copy of the text, so it outlives the temporary failure that callers pass in. A wrong
// kind is recorded but does not stop the test.
std::string detailOf(const qm::MlsFailure& f) {
    EXPECT_EQ(f.kind(), qm::MlsFailureKind::rejected);
    return f.what();
}

TEST_F(AttachmentFile, RoundTripsAndCrossOpensWithTheInMemoryPair) {
    // 65,528 bytes and the 8-byte length fill one 65,536-byte chunk exactly, and padding to 67,754
    // then spills into a second; 200,000 takes four.
    for (std::size_t n : {0u, 1u, 65'528u, 200'000u}) {
        const Bytes plain = counting(n, 9);
        writeFile(in, plain);
        const auto sealed = af::encryptFile(in, out);
        const Bytes blob = readFile(out);
        EXPECT_EQ(sealed.size, blob.size());
        EXPECT_EQ(sealed.size, at::blobSize(n));
        EXPECT_EQ(sealed.sha256, qm::sha256(blob));
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // File blob opens in memory.
        EXPECT_EQ(at::decrypt(sealed.key.view(), sealed.sha256, blob).copy(), plain);
        // Memory blob opens from a file.
        const auto mem = at::encrypt(plain);
        // The paths swap roles: in now holds a blob, and out, still holding the first blob, must
        // be replaced by the plaintext.
        writeFile(in, mem.blob);
        EXPECT_EQ(af::decryptFile(mem.key.view(), mem.sha256, in, out), n);
        EXPECT_EQ(readFile(out), plain);
    }
}

TEST_F(AttachmentFile, TamperedBlobsNameTheirStepAndLeaveNoOutput) {
    const Bytes plain = counting(140'000, 3); // three chunks
    const Bytes blob = at::encrypt(plain, kFileKey, kFilePrefix).blob;
    Bytes swapped = blob;
    // The chunk index goes into the nonce, so a chunk moved to another place no longer opens.
    swapChunks(swapped, 0, 1);
    Bytes appended = blob;
    // The copied chunk was sealed for index 0 and as not the last, so it cannot open at the end.
    appended.insert(appended.end(), blob.begin() + at::kHeader,
                    blob.begin() + at::kHeader + at::kSealedChunk);
    Bytes badPadding = padded(bytesOf("hi"), 2);
    // "hi" ends at byte 9 and the padding runs to byte 540, so byte 500 should be zero. sealPadded
    // gives this content valid tags, so only a check after opening can refuse it.
    badPadding[500] = 7;
    Bytes version2 = blob;
    version2[0] = 0x02;
    struct Row {
        const char* name;
        Bytes blob;
        const char* detail;
    } rows[] = {
        {"swapped chunks", swapped, "chunk"},
        {"cut after a full chunk", Bytes(blob.begin(), blob.begin() + 5 + at::kSealedChunk),
         "chunk"},
        {"appended chunk copy", appended, "chunk"},
        {"non-zero padding", sealPadded(badPadding, kFileKey, kFilePrefix), "padding"},
        {"length above 4 GiB",
         sealPadded(padded(bytesOf("hi"), (1ull << 32) + 1), kFileKey, kFilePrefix), "length"},
        {"length above the data", sealPadded(padded(bytesOf("hi"), 5000), kFileKey, kFilePrefix),
         "length"},
        {"version byte 2", version2, "header"},
    };
    for (const Row& r : rows) {
        writeFile(in, r.blob);
        // Puts a file there first, so that its absence afterwards proves it was removed.
        writeFile(out, bytesOf("old output"));
        // Taken from the tampered blob, so the digest check passes and a later step has to notice
        // the damage.
        const auto digest = qm::sha256(r.blob);
        EXPECT_EQ(detailOf(failureOf([&] { af::decryptFile(kFileKey, digest, in, out); })),
                  std::string("rejected: attachment file: ") + r.detail)
            << r.name;
        EXPECT_FALSE(std::filesystem::exists(out)) << r.name;
    }
}

TEST_F(AttachmentFile, ChecksBeforeTheDecryptionPassLeaveTheOutputAlone) {
    const auto sealed = at::encrypt(bytesOf("file"), kFileKey, kFilePrefix);
    auto flipped = sealed.sha256;
    flipped[0] ^= 0x80;
    writeFile(in, sealed.blob);
    const std::string missing = dir.file("missing");
    const std::string shortFile = dir.file("short");
    writeFile(shortFile, Bytes(20, 1));
    struct Row {
        const char* name;
        Bytes key;
        Bytes digest;
        std::string input;
        const char* detail;
    } rows[] = {
        {"digest one bit off", kFileKey, Bytes(flipped.begin(), flipped.end()), in, "digest"},
        {"31-byte digest", kFileKey, Bytes(flipped.begin(), flipped.begin() + 31), in, "digest"},
        {"short key", counting(31), Bytes(sealed.sha256.begin(), sealed.sha256.end()), in, "key"},
        {"missing input", kFileKey, Bytes(32), missing, "open input"},
        {"20-byte blob", kFileKey, Bytes(32), shortFile, "short"},
    };
    // The last two rows carry a digest that does not match their input, yet expect "open input"
    // and "short": both checks come before the digest is compared.
    for (const Row& r : rows) {
        writeFile(out, bytesOf("keep me"));
        EXPECT_EQ(detailOf(failureOf([&] { af::decryptFile(r.key, r.digest, r.input, out); })),
                  std::string("rejected: attachment file: ") + r.detail)
            << r.name;
        EXPECT_EQ(readFile(out), bytesOf("keep me")) << r.name;
    }
}

TEST_F(AttachmentFile, EncryptFailuresNameTheirStep) {
    EXPECT_EQ(detailOf(failureOf([&] { af::encryptFile(dir.file("none"), out); })),
              "rejected: attachment file: open input");
    writeFile(in, bytesOf("data"));
    EXPECT_EQ(detailOf(failureOf([&] { af::encryptFile(in, dir.file("no/such/dir")); })),
              "rejected: attachment file: create output");
}

// A reader whose data does not match the size it was opened with.
class ChangingReader : public af::InputReader {
public:
    explicit ChangingReader(std::size_t actual)
        : left_(actual) {}
    // Hands out at most n bytes and returns 0 once the data has run out.
    std::size_t read(uint8_t* out, std::size_t n) override {
        const std::size_t k = std::min(n, left_);
        std::fill(out, out + k, 0x42);
        left_ -= k;
        return k;
    }

private:
    std::size_t left_;
};

TEST_F(AttachmentFile, InputThatShrinksOrGrowsWhileReadIsRefusedAndLeavesNoOutput) {
    // "grows" offers a single byte more than claimed, so encryptFrom has to try reading past the
    // claimed size to notice it.
    struct Row {
        const char* name;
        std::size_t claimed, actual;
    } rows[] = {{"shrinks", 100'000, 70'000},
                {"shrinks to nothing", 10, 0},
                {"grows", 100'000, 100'001},
                {"grows from empty", 0, 1}};
    for (const Row& r : rows) {
        ChangingReader reader(r.actual);
        EXPECT_EQ(detailOf(failureOf([&] { af::encryptFrom(reader, r.claimed, out); })),
                  "rejected: attachment file: input changed while reading")
            << r.name;
        EXPECT_FALSE(std::filesystem::exists(out)) << r.name;
    }
}

TEST_F(AttachmentFile, FifoYieldingMoreThanItsSizeIsRefused) {
    ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0);
    // Opening a FIFO for writing waits until a reader opens it, so the writer needs its own
    // thread.
    std::thread writer([&] {
        const int fd = ::open(in.c_str(), O_WRONLY);
        const Bytes data(5000, 0x61);
        [[maybe_unused]] auto n = ::write(fd, data.data(), data.size());
        ::close(fd);
    });
    const auto f = failureOf([&] { af::encryptFile(in, out); });
    writer.join();
    EXPECT_EQ(detailOf(f), "rejected: attachment file: input changed while reading");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(AttachmentFile, SparseInputOneByteOver4GiBIsRefusedAtOnce) {
    const int fd = ::open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(at::kMaxFile + 1)), 0);
    ::close(fd);
    EXPECT_EQ(detailOf(failureOf([&] { af::encryptFile(in, out); })),
              "rejected: attachment too large");
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace

/*
 * Tests the attachment store against a fake media server and a fake cipher, looking closely at
 * which files remain on disk and how many requests were made. A sender uploads and a receiver with
 * its own directory opens, both through one HTTP client. Files under "attachments" are a sealed
 * plaintext (.bin), an encrypted blob (.blob) or a partial download (.blob.part), while "opened"
 * holds plain copies. Request counts and the shared decryption counter show whether a result came
 * from disk or from the network.
 */
#include "../../media/fake_media_server.h"
#include "api/api_error.h"
#include "bridge/mls_records.h"
#include "chat/attachments/attachment_store.h"
#include "fake_attachment_crypto.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/temp_dir.h"
#include "media/http_media_api.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using attachment_test::fakeCrypto;
using attachment_test::sha;
using media_test::FakeMediaServer;
using media_test::Request;
using media_test::Response;

// Returns just the permission bits. A symbolic link is not followed, and a missing path gives 0
// because the struct starts zeroed, so it cannot pass for 0600 or 0700.
mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// The stores hold a pointer to the counter and use the client, so both are declared before them.
// The client in turn needs the server and the clock first.
struct Store : ::testing::Test {
    FakeMediaServer server;
    kit::ManualClock clock;
    SystemTimers exchangeTimers;
    HttpMediaApi api{server.url(),
                     []() -> QCoro::Task<std::optional<QString>> {
                         co_return std::optional<QString>(QStringLiteral("tok"));
                     },
                     clock, &exchangeTimers};
    kit::TempDir dir;
    int opens = 0;
    AttachmentStore sender{dir.path("a"), api, fakeCrypto(&opens)};
    AttachmentStore receiver{dir.path("b"), api, fakeCrypto(&opens)};
    QTimer advancer;

    void SetUp() override {
        QDir().mkpath(dir.path("a"));
        QDir().mkpath(dir.path("b"));
        advancer.setInterval(1);
        // Each millisecond of real time, the manual clock jumps ahead by the first pending delay.
        // Waits in the client thus end almost at once, and a test need not advance the clock
        // itself.
        QObject::connect(&advancer, &QTimer::timeout, [this] {
            const auto pending = clock.pendingDelays();
            if (!pending.empty())
                clock.advance(pending.front());
        });
        advancer.start();
    }

    // Counts blob fetches, so an unchanged number means that an open was served from disk.
    int downloads() const { return server.count("GET", "/blob/get"); }

    // Runs a task that should fail and returns its ApiError. If the task succeeds, the test is
    // marked as failed and the status is -1, which matches none of the expected ones. Other
    // exception types pass through to the test.
    template <typename T> ApiError failureOf(QCoro::Task<T> task) {
        try {
            kit::await(std::move(task), 30s);
        } catch (const ApiError& e) {
            return e;
        }
        ADD_FAILURE() << "no ApiError";
        return ApiError(-1, "none");
    }

    Attachment sendFile(const Bytes& content) {
        dir.write("picked.bin", content);
        return kit::await(
            sender.uploadFromFile(dir.path("picked.bin"), "application/pdf", "doc.pdf", {}, "u1"),
            30s);
    }
};

TEST(MediaIds, OnlyLowerCaseUuidsNameFiles) {
    // An id becomes part of a file name, so one exact form is accepted. The entry with a trailing
    // newline matters because a pattern ending in "$" can match just before it.
    const std::pair<const char*, bool> cases[] = {
        {"0b6e1c2a-3f4d-4e5f-8a9b-0c1d2e3f4a5b", true},
        {"0B6E1C2A-3F4D-4E5F-8A9B-0C1D2E3F4A5B", false},
        {"0b6e1c2a-3f4d-4e5f-8a9b-0c1d2e3f4a5b\n", false},
        {"{0b6e1c2a-3f4d-4e5f-8a9b-0c1d2e3f4a5b}", false},
        {"0b6e1c2a3f4d4e5f8a9b0c1d2e3f4a5b", false},
        {"../../etc/passwd", false},
        {"", false},
    };
    for (const auto& [id, valid] : cases)
        EXPECT_EQ(isMediaId(id), valid) << id;
}

TEST_F(Store, MemoryAttachmentOpensFromTheSealedCacheAndDownloadsOnlyOnceElsewhere) {
    const Bytes voice(300 * 1024, 'v');
    const Attachment a = kit::await(sender.uploadFromMemory(
        voice, AttachmentKind::voice, "audio/ogg", "voice.ogg", 1500ms, Bytes(40, 'w')));
    EXPECT_EQ(a.mediaId, server.mediaId);
    EXPECT_EQ(a.size, voice.size());
    EXPECT_EQ(a.kind, AttachmentKind::voice);
    EXPECT_EQ(a.duration, 1500ms);
    EXPECT_EQ(a.label(), QString("Voice message"));
    // The flag is true for a sealed plaintext and false for an encrypted blob, as the file test
    // further down shows.
    EXPECT_EQ(sender.kept(a.mediaId), (KeptAttachment{sender.sealedPath(a.mediaId), true}));

    EXPECT_EQ(kit::await(sender.open(a)), voice);
    // The upload from memory already left a sealed copy, so the sender opens it without a
    // download.
    EXPECT_EQ(downloads(), 0);
    EXPECT_EQ(kit::await(receiver.open(a)), voice);
    EXPECT_EQ(kit::await(receiver.open(a)), voice);
    // The receiver's first open downloads and caches, and the second reads the cache, which leaves
    // the count at one.
    EXPECT_EQ(downloads(), 1);
    EXPECT_EQ(server.count("GET", "/v1/media/"), 1);
}

TEST_F(Store, InvalidIdsAndOversizedOpensFailWithoutTouchingFiles) {
    Attachment bad;
    bad.mediaId = "../escape";
    bad.size = 10;
    EXPECT_EQ(failureOf(receiver.open(bad)).status(), 404);
    EXPECT_EQ(failureOf(receiver.openFile(bad)).error(), QString("not_found"));
    // Caching and forgetting under a bad id do nothing and raise no error, unlike opening, which
    // reports 404.
    kit::await(receiver.cache(bad.mediaId, "x"));
    receiver.forget(bad.mediaId);
    EXPECT_FALSE(receiver.kept(bad.mediaId));

    Attachment big;
    big.mediaId = server.mediaId;
    // One byte over the limit, with a valid id, so that the size is the reason for the refusal.
    // The caller is told to open it as a file instead.
    big.size = kOpenInMemoryLimit + 1;
    const ApiError e = failureOf(receiver.open(big));
    EXPECT_EQ(e.status(), 413);
    EXPECT_EQ(e.error(), QString("open_as_file"));
    EXPECT_EQ(QDir(dir.path("b")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList());
    // An empty journal shows that all these calls were refused before a request went out.
    EXPECT_TRUE(server.journal.isEmpty());
}

TEST_F(Store, UnreadableCacheOrBlobIsDeletedAndFetchedAgain) {
    const Bytes content(5000, 'c');
    const Attachment a =
        kit::await(sender.uploadFromMemory(content, std::nullopt, "image/png", "p.png", {}, {}));
    QDir().mkpath(dir.path("b/attachments"));
    // The text lacks the label that the fake seal puts in front, so opening the cache entry throws
    // and the store has to fetch the blob.
    dir.write("b/attachments/" + a.mediaId + ".bin", "garbage");
    EXPECT_EQ(kit::await(receiver.open(a)), content);
    EXPECT_EQ(downloads(), 1);

    // Removes the sealed copy made by the open above. Otherwise it would answer the next call and
    // the bad blob would not be looked at.
    receiver.forget(a.mediaId);
    dir.write("b/attachments/" + a.mediaId + ".blob", "garbage");
    EXPECT_EQ(kit::await(receiver.open(a)), content);
    EXPECT_EQ(downloads(), 2);
}

TEST_F(Store, FileAttachmentKeepsItsBlobAndOpensWithoutDownload) {
    const Bytes content(70000, 'f');
    const Attachment a = sendFile(content);
    EXPECT_EQ(a.size, content.size());
    EXPECT_FALSE(a.kind);
    EXPECT_EQ(QDir(dir.path("a/attachments")).entryList(QDir::Files),
              QStringList{a.mediaId + ".blob"});
    EXPECT_EQ(sender.kept(a.mediaId), (KeptAttachment{sender.blobPath(a.mediaId), false}));

    const QString opened = kit::await(sender.openFile(a));
    EXPECT_EQ(opened, sender.openedPath(a.mediaId));
    EXPECT_EQ(dir.read("a/opened/" + a.mediaId), content);
    EXPECT_EQ(modeOf(dir.path("a/opened")), 0700u);
    EXPECT_EQ(modeOf(opened), 0600u);
    EXPECT_EQ(downloads(), 0);

    // A copy of the right length is reused; one of another length is replaced.
    const int before = opens;
    kit::await(sender.openFile(a));
    EXPECT_EQ(opens, before);
    // Five bytes instead of 70,000, so the length check rejects the copy and the blob is decrypted
    // again.
    dir.write("a/opened/" + a.mediaId, "short");
    kit::await(sender.openFile(a));
    EXPECT_EQ(dir.read("a/opened/" + a.mediaId), content);
}

TEST_F(Store, FailedFileUploadLeavesNoTemporaryBlob) {
    // Fails the PUT requests and lets the others through, since an empty result means the server
    // answers normally. The encryption has already written its output by the time the upload
    // fails.
    server.fault = [](const Request& r) -> std::optional<Response> {
        if (r.method == "PUT")
            return Response{500, {}, {}};
        return std::nullopt;
    };
    dir.write("picked.bin", Bytes(1000, 'x'));
    const ApiError e =
        failureOf(sender.uploadFromFile(dir.path("picked.bin"), "text/plain", "x.txt", {}, "u2"));
    EXPECT_EQ(e.status(), 500);
    EXPECT_EQ(QDir(dir.path("a/attachments")).entryList(QDir::Files), QStringList());
}

TEST_F(Store, ServerIdThatIsNoUuidKeepsNoBlobAndOpensNothing) {
    // Joined to a/attachments, this id would lead up to the root of the temporary directory, which
    // is why the last check lists the root.
    server.mediaId = "../../outside";
    // The upload itself succeeds and returns the id unchanged, but the blob is not kept because
    // the id cannot name a file.
    const Attachment a = sendFile(Bytes(2000, 'z'));
    EXPECT_EQ(a.mediaId, QString("../../outside"));
    EXPECT_EQ(QDir(dir.path("a/attachments")).entryList(QDir::Files), QStringList());
    EXPECT_EQ(failureOf(sender.openFile(a)).status(), 404);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"picked.bin"});
}

TEST_F(Store, OpeningToAFileResumesAPartialDownload) {
    const Bytes content(70000, 'r');
    const Attachment a = sendFile(content);
    const Bytes blob = dir.read("a/attachments/" + a.mediaId + ".blob");
    QDir().mkpath(dir.path("b/attachments"));
    // Leaves the first 1001 bytes, offsets 0 to 1000, as an interrupted download would.
    dir.write("b/attachments/" + a.mediaId + ".blob.part", blob.left(1001));

    kit::await(receiver.openFile(a));
    EXPECT_EQ(dir.read("b/opened/" + a.mediaId), content);
    // The fake blob is a 4-byte tag plus 70,000 bytes, so the request must ask for bytes 1001 to
    // 70003, the last offset being the size minus one.
    EXPECT_EQ(server.journal.last().header("range"),
              QByteArray("bytes=1001-" + QByteArray::number(blob.size() - 1)));
    EXPECT_EQ(QDir(dir.path("b/attachments")).entryList(QDir::Files),
              QStringList{a.mediaId + ".blob"});
}

TEST_F(Store, BlobThatDoesNotOpenIsDeletedWithAnyPartialCopy) {
    const Attachment a = sendFile(Bytes(3000, 'd'));
    Attachment wrong = a;
    // The blob downloads normally and then fails the digest check. The cipher's own exception type
    // must reach the caller as an ApiError with status 409.
    wrong.sha256 = sha("other");
    const ApiError e = failureOf(receiver.openFile(wrong));
    EXPECT_EQ(e.status(), 409);
    EXPECT_EQ(e.error(), QString("digest_mismatch"));
    EXPECT_FALSE(QFileInfo::exists(receiver.blobPath(a.mediaId)));
    EXPECT_FALSE(QFileInfo::exists(receiver.openedPath(a.mediaId)));
    // The folder for plain copies is private even when the open that needed it failed.
    EXPECT_EQ(modeOf(dir.path("b/opened")), 0700u);
}

TEST_F(Store, ClearingKeepsPartialFilesAndTheSizeCountsEveryPlainFile) {
    const QString id = server.mediaId;
    QDir().mkpath(dir.path("a/attachments/sub"));
    dir.write("a/attachments/" + id + ".blob.part", Bytes(7, 'p'));
    // A partial download is not cleared, so it can still be resumed, and the number of removed
    // files is 0.
    EXPECT_EQ(sender.clearCache(), 0);
    // The sizes differ by powers of ten, so a wrong total tells which file was counted or missed.
    dir.write("a/attachments/" + id + ".bin", Bytes(10, 'b'));
    dir.write("a/attachments/" + id + ".blob", Bytes(100, 'l'));
    dir.write("a/attachments/upload-x.blob.tmp", Bytes(1000, 't'));
    dir.write("a/attachments/sub/inner.bin", Bytes(5000, 's'));
    dir.write("a/opened/" + id, Bytes(3, 'o'));
    // When both forms exist, the blob is reported rather than the sealed copy.
    EXPECT_EQ(sender.kept(id), (KeptAttachment{sender.blobPath(id), false}));
    // The sum is 1117: partial and temporary files count, but the 5000 bytes in the subfolder and
    // the 3 bytes of the opened copy do not.
    EXPECT_EQ(sender.cacheBytes(), 7 + 10 + 100 + 1000);
    // The result is a number of files, not bytes: the .bin and the .blob.
    EXPECT_EQ(sender.clearCache(), 2);
    EXPECT_EQ(QDir(dir.path("a/attachments")).entryList(QDir::Files),
              (QStringList{id + ".blob.part", "upload-x.blob.tmp"}));
    EXPECT_TRUE(QFileInfo::exists(dir.path("a/opened/" + id)));

    dir.write("a/attachments/" + id + ".bin", Bytes(10, 'b'));
    dir.write("a/attachments/" + id + ".blob", Bytes(100, 'l'));
    // Forgetting goes further than clearing the cache, as it also removes the opened plain copy.
    sender.forget(id);
    EXPECT_FALSE(sender.kept(id));
    EXPECT_FALSE(QFileInfo::exists(dir.path("a/opened/" + id)));
    // A directory that does not exist counts as an empty cache.
    EXPECT_EQ(AttachmentStore(dir.path("none"), api, fakeCrypto(&opens)).cacheBytes(), 0);
}

} // namespace

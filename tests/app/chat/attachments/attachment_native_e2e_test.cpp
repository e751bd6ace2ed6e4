/*
 * Sends attachments from one store to another through a running development server, using the
 * native encryption. Both stores share one account and one HTTP client but have separate
 * directories, so the second store can get the content only by way of the server. One test goes
 * through memory and the other through files, ending with a digest that does not match.
 */
#include "../../bridge/native_test_support.h"
#include "api/api_error.h"
#include "bridge/native_lib.h"
#include "chat/attachments/attachment_store.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/random_bytes.h"
#include "kit/temp_dir.h"
#include "media/http_media_api.h"
#include "platform/clock.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;

// The real attachment operations; cache files sealed under a fixed test key in place of the
// account's vault.
AttachmentCrypto nativeCrypto() {
    // Each operation forwards to the native function and moves its arguments along. Sealing and
    // opening must use the same key and the same label bytes, or a cached file could not be read
    // back.
    AttachmentCrypto c;
    c.encrypt = [](Bytes p) { return encryptAttachment(std::move(p)); };
    c.encryptFile = [](QString in, QString out) {
        return encryptAttachmentFile(std::move(in), std::move(out));
    };
    c.decrypt = [](Bytes k, Bytes d, Bytes b) {
        return decryptAttachment(std::move(k), std::move(d), std::move(b));
    };
    c.decryptFile = [](Bytes k, Bytes d, QString in, QString out) {
        return decryptAttachmentFile(std::move(k), std::move(d), std::move(in), std::move(out));
    };
    c.seal = [](QString label, Bytes data) {
        return sealBytes(Bytes(32, 'v'), label.toUtf8(), std::move(data));
    };
    c.open = [](QString label, Bytes sealed) {
        return openBytes(Bytes(32, 'v'), label.toUtf8(), std::move(sealed));
    };
    return c;
}

// Members are destroyed in reverse order, so the stores go before the directory, the client, the
// timers and the server they depend on. Keep that order when adding members.
struct NativeAttachments : ::testing::Test {
    kit::DevServerProcess server;
    SystemTimers timers;
    QString token;
    std::unique_ptr<HttpMediaApi> api;
    kit::TempDir dir;
    std::unique_ptr<AttachmentStore> a;
    std::unique_ptr<AttachmentStore> b;

    void SetUp() override {
        VARNOK_SKIP_WITHOUT_MLS_LIBRARY();
        nativetest::startHere();
        ASSERT_TRUE(server.ok());
        const QString account = server.fixtureAccount("+15550100041");
        token =
            QString::fromStdString(server.phoneSession(account)["access_token"].get<std::string>());
        api = std::make_unique<HttpMediaApi>(
            server.url(),
            [this]() -> QCoro::Task<std::optional<QString>> {
                // The token is read from the fixture each time the client asks, so a test could
                // change it without building a new client.
                co_return std::optional<QString>(token);
            },
            timers);
        QDir().mkpath(dir.path("a"));
        QDir().mkpath(dir.path("b"));
        a = std::make_unique<AttachmentStore>(dir.path("a"), *api, nativeCrypto());
        b = std::make_unique<AttachmentStore>(dir.path("b"), *api, nativeCrypto());
    }
};

TEST_F(NativeAttachments, MemoryAttachmentOpensOnAnotherDevice) {
    const Bytes voice = kit::randomBytes(300 * 1024);
    const Attachment sent = kit::await(
        a->uploadFromMemory(voice, AttachmentKind::voice, "audio/ogg", "v.ogg", 2s, Bytes(40, 1)));
    EXPECT_EQ(sent.key.size(), 32);
    EXPECT_EQ(sent.sha256.size(), 32);
    // Store b has nothing on disk yet, so this open has to fetch and decrypt the uploaded blob.
    EXPECT_EQ(kit::await(b->open(sent)), voice);
    EXPECT_EQ(kit::await(a->open(sent)), voice);
}

TEST_F(NativeAttachments, FileAttachmentInRangesOpensToTheSameBytes) {
    // The extra 123 bytes make the length odd, 20,971,643, so it is no multiple of an even block
    // size and the end of the content is covered too.
    const Bytes content = kit::randomBytes(20 * 1024 * 1024 + 123);
    dir.write("picked", content);
    const Attachment sent =
        kit::await(a->uploadFromFile(dir.path("picked"), "video/mp4", "clip.mp4", {}, "up1"), 120s);
    // The size sent along is that of the plain content, not of the encrypted blob.
    EXPECT_EQ(sent.size, content.size());
    // An exact list: the blob is kept under its media id and no temporary file from the upload is
    // left beside it.
    EXPECT_EQ(QDir(dir.path("a/attachments")).entryList(QDir::Files),
              QStringList{sent.mediaId + ".blob"});
    const QString opened = kit::await(b->openFile(sent), 120s);
    QFile f(opened);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing digests keeps a failure message at 32 bytes instead of printing 20 MiB.
    EXPECT_EQ(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256),
              QCryptographicHash::hash(content, QCryptographicHash::Sha256));

    // A blob that no longer matches its digest is dropped with its partial copy.
    Attachment other = sent;
    // Flipping one bit is enough to make the digest wrong while the blob on the server stays
    // intact.
    other.sha256[0] = char(other.sha256[0] ^ 1);
    // Without this, the copy opened above would still be there with the right length and could be
    // reused, so the digest would not be checked again.
    b->forget(sent.mediaId);
    const Attachment& tampered = other;
    try {
        kit::await(b->openFile(tampered), 120s);
        ADD_FAILURE() << "opened";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 409);
        EXPECT_EQ(e.error(), QString("digest_mismatch"));
    }
    // Both folders must be empty: neither the rejected blob nor a half-written plain copy may stay
    // behind.
    EXPECT_EQ(QDir(dir.path("b/attachments")).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(dir.path("b/opened")).entryList(QDir::Files), QStringList());
}

} // namespace

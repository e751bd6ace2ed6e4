#pragma once

// The backup service's test world: real engines of the unit world, the server copy in memory, a
// tag-only chunk cipher and recorded file dialogs.
#include "api/http_backup_api.h"
#include "backup/backup_keys.h"
#include "backup/backup_service.h"
#include "backup/device_backup_files.h"
#include "backup/restore_page.h"
#include "chat/chat_engine.h"
#include "chat/chat_errors.h"
#include "chat_world.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "kit/temp_dir.h"
#include "platform/connectivity.h"
#include "platform/json.h"
#include "settings/app_settings.h"
#include "storage/argument_error.h"
#include "storage/slot_names.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <gtest/gtest.h>

using namespace chattest;

namespace backuptest {

const QString kBackupMe = QStringLiteral("alice-account-id");
const QString kBackupPeer = QStringLiteral("bob-account-id");
const QString kBackupDm = QStringLiteral("dm");
// Sixteen groups of four digits. The code has to pass the format check in turnOnWithCode(), so its
// digits can't be edited freely: with the first one changed to 9 the restore page reports a wrong
// digit.
const QString kBackupCode = QStringLiteral(
    "1234 5678 9012 3456 7890 1234 5678 9012 3456 7890 1234 5678 9012 3456 7890 1269");
// Well formed too, so it gets past the format check and fails only as a wrong key.
const QString kOtherCode = QStringLiteral("0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 "
                                          "0000 0000 0000 0000 0098");

// Chunks "sealed" with an HMAC tag over the plaintext: the format layer has its own tests; here
// only a wrong key and a changed byte must fail as they would.
class TagCipher : public ChunkCipher {
public:
    // The index and the associated data go into the tag with the text, so a chunk moved to another
    // position or put under another header fails as well. The 16 bytes kept here are the length
    // open() cuts off.
    static Bytes tag(const Bytes& key, int64_t index, const Bytes& ad, const Bytes& plain) {
        QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
        mac.addData(QByteArray::number(static_cast<qlonglong>(index)));
        mac.addData(ad);
        mac.addData(plain);
        return mac.result().left(16);
    }
    QCoro::Task<Bytes> seal(Bytes key, int64_t index, Bytes ad, Bytes plain) const override {
        co_return plain + tag(key, index, ad, plain);
    }
    QCoro::Task<Bytes> open(Bytes key, int64_t index, Bytes ad, Bytes sealed) const override {
        // Without room for a tag the subtraction below would go negative.
        if (sealed.size() < 16)
            throw BackupRefused(BackupProblem::damaged);
        const Bytes plain = sealed.left(sealed.size() - 16);
        // The cipher can't tell a wrong key from a changed byte: both end here as damaged.
        if (tag(key, index, ad, plain) != sealed.right(16))
            throw BackupRefused(BackupProblem::damaged);
        co_return plain;
    }
};

// The server copy in memory, with failures on demand.
class MemoryBackupApi : public HttpBackupApi {
public:
    // The address and token only satisfy the base class; the four overrides below use neither. The
    // clock is held by reference and must outlive the client.
    MemoryBackupApi(Timers& timers, kit::ManualClock& clock)
        : HttpBackupApi(
              QStringLiteral("http://127.0.0.1:9"),
              []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("t"); },
              timers, [&clock] { return clock.now(); })
        , clock_(clock) {}

    // Empty means that the server holds no backup. Each client has its own copy, so a test playing
    // a second device must assign it.
    std::optional<QByteArray> copy;
    int uploads = 0;
    int removes = 0;
    int infos = 0;
    bool failRemove = false;
    // While set, each upload is refused with this value as the limit.
    std::optional<qint64> tooLarge;

    QCoro::Task<RemoteBackup> upload(QString file, qint64 size) override {
        // Counted before the refusal, so failed attempts show up too.
        ++uploads;
        if (tooLarge)
            throw BackupTooLarge(*tooLarge);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        copy = f.read(size);
        co_return RemoteBackup{size, clock_.now()};
    }
    QCoro::Task<std::optional<RemoteBackup>> info() override {
        ++infos;
        if (!copy)
            co_return std::nullopt;
        // No upload time is kept; the time given is that of the question.
        co_return RemoteBackup{copy->size(), clock_.now()};
    }
    QCoro::Task<void> download(QString file) override {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (!copy) {
            // Leaves a fragment behind before failing, so a test can see whether the caller
            // removes its partial file.
            f.write("part");
            throw ApiError(404, QStringLiteral("not_found"));
        }
        f.write(*copy);
        co_return;
    }
    QCoro::Task<void> remove() override {
        ++removes;
        // A refused delete leaves the copy in place.
        if (failRemove)
            throw ApiError(500, QStringLiteral("x"));
        copy.reset();
        co_return;
    }

private:
    kit::ManualClock& clock_;
};

class FixedConnectivity : public Connectivity {
public:
    bool wifi = false;
    int asked = 0;
    QCoro::Task<bool> onWifiOrEthernet() override {
        ++asked;
        co_return wifi;
    }
};

class BackupServiceTest : public testing::Test {
protected:
    // Declared first because the device and the clients refer to it; members are destroyed in
    // reverse order.
    kit::ManualClock clock;
    Device me{kBackupMe, QStringLiteral("d1"), clock};
    kit::TempDir folders;
    kit::FakeSecureValues values;
    AppSettings settings;
    // Not owned: it points into the first service built and dangles once that service is gone. Set
    // it to null to follow the next one.
    MemoryBackupApi* api = nullptr;
    std::shared_ptr<FixedConnectivity> connectivity = std::make_shared<FixedConnectivity>();
    std::optional<QString> saveTarget; // the save dialog's answer
    int saveAsked = 0;
    std::optional<QString> pickAnswer; // the open dialog's answer

    void SetUp() override { me.ready(direct(kBackupDm, kBackupMe, kBackupPeer)); }

    QString work(const QString& slot = QStringLiteral("s1")) {
        return folders.path(SlotNames::backupWork(slot));
    }

    // Null arguments fall back to the fixture's own values and settings. Two services can share
    // those values as long as their slots differ.
    std::unique_ptr<BackupService> service(ChatEngine& engine, bool backsUpHere = true,
                                           kit::FakeSecureValues* secure = nullptr,
                                           AppSettings* appSettings = nullptr,
                                           const QString& slot = QStringLiteral("s1")) {
        // The manual clock serves both as the timers and as the source of time.
        auto client = std::make_unique<MemoryBackupApi>(clock, clock);
        // Later services in the same test don't take api over; reach their clients through
        // client().
        if (!api)
            api = client.get();
        BackupServiceParts parts;
        parts.clock = &clock;
        parts.backsUpHere = backsUpHere;
        parts.connectivity = connectivity;
        parts.cipher = std::make_shared<TagCipher>();
        parts.files = std::make_shared<DeviceBackupFiles>(
            [this](QString) -> QCoro::Task<std::optional<QString>> {
                ++saveAsked;
                std::optional<QString> answer = saveTarget; // a copy: co_return moves
                co_return answer;
            },
            [this]() -> QCoro::Task<std::optional<QString>> {
                std::optional<QString> answer = pickAnswer;
                co_return answer;
            });
        auto s = std::make_unique<BackupService>(std::move(client), &engine,
                                                 appSettings ? appSettings : &settings, slot,
                                                 secure ? secure : &values, work(slot), parts);
        kit::await(s->load());
        return s;
    }

    void sendTexts(int n) {
        for (int i = 0; i < n; ++i)
            kit::await(me.engine->sendText(kBackupDm, QStringLiteral("hello %1").arg(i)));
    }

    QStringList workEntries(const QString& slot = QStringLiteral("s1")) {
        return QDir(work(slot)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QString fileWith(const QByteArray& bytes, const char* name) {
        const QString path = folders.path(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

// Gives a copy of the exception, or nothing if the task finished. An exception of another type
// passes through and fails the test.
template <typename E, typename T> std::optional<E> failureOf(QCoro::Task<T> task) {
    try {
        kit::await(std::move(task));
    } catch (const E& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace backuptest

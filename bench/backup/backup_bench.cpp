// Writing and reading a backup file against raw AES-256-GCM over the same plaintext in 1 MiB
// chunks, timed in the same loop; "ratio" is raw time / our time (1 would be free). The 64 MiB
// blob run reports how much the peak resident size grew: the writer and reader hold a chunk or
// two, the one the reader opens ahead of its caller included.
// The end-to-end pair backs up an engine of 100,000 messages and restores the file into an
// empty one, against raw AES-GCM over a plaintext of the same length.
//
// The files live in a RAM-backed folder when there is one, so the ratios are what the format
// and the native bridge cost, not how long this machine's disk takes to flush; the label says
// where they went. BM_WriteBackupToDisk keeps the figure of a real disk, fsync included.
// Every write goes to a new file, as a backup run writes into a freshly reserved one.
#include "api/http_backup_api.h"
#include "backup/backup_contents.h"
#include "backup/backup_format.h"
#include "backup/backup_keys.h"
#include "backup/backup_service.h"
#include "backup/device_backup_files.h"
#include "bridge/native_lib.h"
#include "chat/chat_engine.h"
#include "chat_world.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/memory_arenas.h"
#include "settings/app_settings.h"
#include "storage/slot_names.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#ifdef Q_OS_LINUX
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace {

using namespace std::chrono_literals;
constexpr qsizetype kPlainBytes = 30 * 1024 * 1024;

double peakResidentMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

bool inRam(const QString& folder) {
#ifdef Q_OS_LINUX
    struct statfs fs {};
    return !folder.isEmpty() && QDir(folder).exists() &&
           ::statfs(QFile::encodeName(folder).constData(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
#else
    Q_UNUSED(folder);
    return false;
#endif
}

// A tmpfs folder to hold the bench's files, else the temp folder.
QString scratchRoot() {
    for (const QString& folder :
         {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/dev/shm")}) {
        if (inRam(folder))
            return folder;
    }
    return QDir::tempPath();
}

struct BackupBenchSetup {
    QTemporaryDir dir{scratchRoot() + QStringLiteral("/varnok-backup-bench-XXXXXX")};
    // The temp folder: the run that includes the disk, and the memory runs, whose hundreds of
    // MiB need not sit in RAM.
    QTemporaryDir diskDir;
    bool dirInRam = inRam(scratchRoot());
    bool ready = false;
    BackupKey key = keyFromCode(QStringLiteral("1234567890").repeated(6) + "1269");

    BackupBenchSetup() {
        qputenv("VARNOK_TEST_HARNESS", "");
        try {
            kit::await(NativeLib::init(), 30s);
            ready = true;
        } catch (const std::exception&) {
        }
    }
};

BackupBenchSetup& setup() {
    static BackupBenchSetup s;
    return s;
}

const Bytes& plaintext() {
    static const Bytes p = [] {
        Bytes b(kPlainBytes, Qt::Uninitialized);
        for (qsizetype i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>("{\"text\":\"hello there\",\"id\":12345}"[i % 34]);
        return b;
    }();
    return p;
}

// AES-256-GCM over the plaintext in 1 MiB chunks, in process: the baseline.
double rawAesGcmSeconds(const Bytes& plain) {
    QElapsedTimer t;
    t.start();
    unsigned char key[32] = {1}, iv[12] = {0}, tag[16];
    Bytes out(1048576 + 16, Qt::Uninitialized);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (qsizetype at = 0; at < plain.size(); at += 1048576) {
        const int n = int(std::min<qsizetype>(1048576, plain.size() - at));
        int len = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
        EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>("aad"), 3);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                          reinterpret_cast<const unsigned char*>(plain.constData() + at), n);
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
        benchmark::DoNotOptimize(tag);
    }
    EVP_CIPHER_CTX_free(ctx);
    return double(t.nsecsElapsed()) / 1e9;
}

void BM_RawAesGcm(benchmark::State& state) {
    const Bytes& plain = plaintext();
    double s = 0;
    for (auto _ : state)
        s += rawAesGcmSeconds(plain);
    state.counters["MB/s"] = double(plain.size()) * double(state.iterations()) / s / 1e6;
}

void writeBackupInto(benchmark::State& state, const QString& file) {
    if (!setup().ready) {
        state.SkipWithError("native library not found (set VARNOK_MLS_LIBRARY_DIR)");
        return;
    }
    const Bytes& plain = plaintext();
    double ours = 0, raw = 0;
    for (auto _ : state) {
        QFile::remove(file);
        QElapsedTimer t;
        t.start();
        kit::await(writeBackup(setup().key, file, {BackupPart::bytes(plain)}), 120s);
        ours += double(t.nsecsElapsed()) / 1e9;
        raw += rawAesGcmSeconds(plain);
    }
    QFile::remove(file);
    state.counters["ratio"] = raw / ours;
    state.counters["MB/s"] = double(plain.size()) * double(state.iterations()) / ours / 1e6;
}

void BM_WriteBackup(benchmark::State& state) {
    state.SetLabel(setup().dirInRam ? "file in RAM" : "no RAM folder: file on disk");
    writeBackupInto(state, setup().dir.filePath("write.varnokbackup"));
}

void BM_WriteBackupToDisk(benchmark::State& state) {
    state.SetLabel(inRam(setup().diskDir.path()) ? "temp folder is in RAM" : "file on disk");
    writeBackupInto(state, setup().diskDir.filePath("write.varnokbackup"));
}

void BM_ReadBackup(benchmark::State& state) {
    if (!setup().ready) {
        state.SkipWithError("native library not found (set VARNOK_MLS_LIBRARY_DIR)");
        return;
    }
    const Bytes& plain = plaintext();
    const QString file = setup().dir.filePath("read.varnokbackup");
    kit::await(writeBackup(setup().key, file, {BackupPart::bytes(plain)}), 120s);
    double ours = 0, raw = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const OpenedBackup b = kit::await(OpenedBackup::open(file, setup().key), 60s);
        kit::await(b.verify(), 120s);
        auto reader = b.chunks();
        while (auto piece = kit::await(reader->next(), 60s))
            benchmark::DoNotOptimize(piece->constData());
        // Two passes over the plaintext: verify, then the chunks.
        ours += double(t.nsecsElapsed()) / 1e9 / 2;
        raw += rawAesGcmSeconds(plain);
    }
    state.counters["ratio"] = raw / ours;
    state.counters["MB/s"] = double(plain.size()) * double(state.iterations()) / ours / 1e6;
}

void BM_Blob64MiBPeakGrowth(benchmark::State& state) {
    if (!setup().ready) {
        state.SkipWithError("native library not found (set VARNOK_MLS_LIBRARY_DIR)");
        return;
    }
    const QString blob = setup().diskDir.filePath("blob");
    {
        QFile f(blob);
        f.open(QIODevice::WriteOnly);
        const Bytes mib(1048576, 'b');
        for (int i = 0; i < 64; ++i)
            f.write(mib);
    }
    const QString file = setup().diskDir.filePath("blob.varnokbackup");
    // One small file first, so the library's first-use pages and threads are not counted.
    kit::await(writeBackup(setup().key, file, {BackupPart::bytes(Bytes(3 << 20, 'w'))}), 60s);
    {
        const OpenedBackup warm = kit::await(OpenedBackup::open(file, setup().key), 60s);
        kit::await(warm.verify(), 60s);
    }
    const double before = peakResidentMiB();
    for (auto _ : state) {
        kit::await(writeBackup(setup().key, file, {BackupPart::file(blob, 64u << 20)}), 120s);
        const OpenedBackup b = kit::await(OpenedBackup::open(file, setup().key), 60s);
        kit::await(b.verify(), 120s);
    }
    state.counters["peak growth MiB"] = peakResidentMiB() - before;
}

QByteArray fileSha256(const QString& path) {
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !h.addData(&f))
        return {};
    return h.result();
}

// Saving a backup to a file the user chose streams it: a 300 MiB (sparse) file is copied with
// the peak resident size growing by about one piece, and the copy is the same bytes.
void BM_Save300MiBPeakGrowth(benchmark::State& state) {
    const QString source = setup().diskDir.filePath("big.varnokbackup");
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        f.write("head");
        f.resize(300LL << 20);
        f.seek((300LL << 20) - 4);
        f.write("tail");
    }
    const QString target = setup().diskDir.filePath("saved.varnokbackup");
    const double before = peakResidentMiB();
    for (auto _ : state)
        kit::await(copyFileStreamed(source, target), 300s);
    state.counters["peak growth MiB"] = peakResidentMiB() - before;
    if (fileSha256(source) != fileSha256(target))
        state.SkipWithError("the copy differs from the source");
    QFile::remove(target);
    QFile::remove(source);
}

// --- end to end ---------------------------------------------------------------------------------

constexpr int kE2eThreads = 20;
constexpr int kE2eMessages = 100000;
const QString kE2eMe = QStringLiteral("bench-me-account-id");
const QString kE2eCode = QStringLiteral("1234567890").repeated(6) + "1269";

QString benchPeer(int t) {
    return QStringLiteral("bench-peer-%1-account-id").arg(t);
}

// 20 direct chats of 5,000 messages each, half of them received; imported in one step so the
// setup takes seconds, not the minutes of sending them.
void fillEngine(chattest::Device& d, kit::ManualClock& clock) {
    QList<StoredThread> threads;
    for (int t = 0; t < kE2eThreads; ++t) {
        // Real chat ids: the engine keeps history only for chats whose id is a UUID, and a
        // restore that persisted nothing would be timed too kindly.
        const QString chatId =
            QUuid::createUuidV5(QUuid(), QString::number(t)).toString(QUuid::WithoutBraces);
        const Conversation c = chattest::direct(chatId, kE2eMe, benchPeer(t));
        d.ready(c);
        StoredThread thread;
        thread.conversation = c;
        for (int i = 0; i < kE2eMessages / kE2eThreads; ++i) {
            ChatMessage m;
            const bool out = i % 2 == 0;
            const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            m.id = out ? uuid : benchPeer(t) + QLatin1Char('/') + uuid;
            m.conversationId = c.id;
            m.sender = out ? kE2eMe : benchPeer(t);
            m.out = out;
            m.text =
                QStringLiteral("message %1 of the weekend plans, with a few more words").arg(i);
            m.sentAt = Time{1765700000000000 + int64_t(t) * 10000000000 + int64_t(i) * 1000000};
            thread.messages.append(m);
        }
        threads.append(thread);
    }
    kit::await(d.engine->importBackup(threads, {}, std::nullopt, clock.now(), {}), 600s);
}

struct EndToEndSetup {
    kit::ManualClock clock;
    chattest::Device me{kE2eMe, QStringLiteral("d1"), clock};
    QString file = setup().dir.filePath("e2e.varnokbackup");
    uint64_t plainLength = 0;

    EndToEndSetup() { fillEngine(me, clock); }
};

EndToEndSetup& endToEnd() {
    static EndToEndSetup s;
    return s;
}

double rawAesGcmSecondsOver(uint64_t length) {
    static Bytes same;
    if (uint64_t(same.size()) != length)
        same = Bytes(qsizetype(length), 'p');
    return rawAesGcmSeconds(same);
}

void BM_BackupEndToEnd(benchmark::State& state) {
    if (!setup().ready) {
        state.SkipWithError("native library not found (set VARNOK_MLS_LIBRARY_DIR)");
        return;
    }
    EndToEndSetup& e = endToEnd();
    AppSettings settings;
    Json app = Json::object();
    app["text_scale"] = settings.textScale;
    app["wallpaper"] = settings.wallpaper;
    app["animated_emoji"] = settings.animatedEmoji;
    double ours = 0, raw = 0;
    state.SetLabel(setup().dirInRam ? "file in RAM" : "no RAM folder: file on disk");
    for (auto _ : state) {
        QFile::remove(e.file);
        QElapsedTimer t;
        t.start();
        BackupPlan plan =
            kit::await(planBackup(e.me.engine.get(), app, false, e.clock.now()), 600s);
        e.plainLength = plan.length();
        kit::await(writeBackup(setup().key, e.file, plan.parts), 600s);
        ours += double(t.nsecsElapsed()) / 1e9;
        raw += rawAesGcmSecondsOver(e.plainLength);
    }
    state.counters["ratio"] = raw / ours;
    state.counters["MB/s"] = double(e.plainLength) * double(state.iterations()) / ours / 1e6;
    state.counters["plaintext MB"] = double(e.plainLength) / 1e6;
}

void BM_RestoreEndToEnd(benchmark::State& state) {
    if (!setup().ready) {
        state.SkipWithError("native library not found (set VARNOK_MLS_LIBRARY_DIR)");
        return;
    }
    EndToEndSetup& e = endToEnd();
    if (!QFile::exists(e.file)) {
        state.SkipWithError("run BM_BackupEndToEnd first: it writes the file");
        return;
    }
    SystemTimers timers;
    double ours = 0, raw = 0;
    int restored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new empty engine each pass, so every pass imports all of it.
        kit::ManualClock clock;
        chattest::Device fresh{kE2eMe, QStringLiteral("d2"), clock};
        kit::FakeSecureValues values;
        AppSettings settings;
        BackupServiceParts parts;
        parts.clock = &clock;
        parts.backsUpHere = true;
        auto client = std::make_unique<HttpBackupApi>(
            QStringLiteral("http://127.0.0.1:9"),
            []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, timers,
            [&clock] { return clock.now(); });
        BackupService service(std::move(client), fresh.engine.get(), &settings,
                              QStringLiteral("s1"), &values,
                              fresh.dir.path(SlotNames::backupWork(QStringLiteral("s1"))), parts);
        kit::await(service.load());
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        restored = kit::await(service.restore(e.file, kE2eCode), 600s).messages;
        ours += double(t.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        raw += rawAesGcmSecondsOver(e.plainLength);
        state.ResumeTiming();
    }
    state.counters["ratio"] = raw / ours;
    state.counters["MB/s"] = double(e.plainLength) * double(state.iterations()) / ours / 1e6;
    state.counters["messages"] = restored;
}

// Reading a backup of 30 plain attachments of 8 MiB stages each one to its own file as it
// arrives; the peak resident size grows by about one chunk, far below one attachment.
void BM_Plain30x8MiBReadPeakGrowth(benchmark::State& state) {
    if (!setup().ready) {
        state.SkipWithError("native library not found (set VARNOK_MLS_LIBRARY_DIR)");
        return;
    }
    constexpr uint64_t kEach = 8u << 20;
    const QString content = setup().diskDir.filePath("plain-8mib");
    {
        QFile f(content);
        f.open(QIODevice::WriteOnly);
        const Bytes mib(1048576, 'q');
        for (int i = 0; i < 8; ++i)
            f.write(mib);
    }
    Json manifest = Json::object();
    manifest["format"] = 1;
    manifest["account"] = "bench-me-account-id";
    QList<BackupPart> parts{BackupPart::bytes(record(BackupRecord::manifest, manifest))};
    for (int i = 0; i < 30; ++i) {
        Json a = Json::object();
        a["media_id"] = QUuid::createUuid().toString(QUuid::WithoutBraces);
        a["form"] = "plain";
        parts << BackupPart::bytes(record(BackupRecord::attachment, a, kEach))
              << BackupPart::file(content, kEach);
    }
    parts << BackupPart::bytes(record(BackupRecord::end, Json::object()));
    const QString file = setup().diskDir.filePath("plain.varnokbackup");
    kit::await(writeBackup(setup().key, file, parts), 300s);
    double peak = 0;
    int staged = 0;
    for (auto _ : state) {
        const QString folder = setup().diskDir.filePath("staging");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // Verification and reading, as a restore does them.
        const double before = peakResidentMiB();
        const OpenedBackup b = kit::await(OpenedBackup::open(file, setup().key), 60s);
        kit::await(b.verify(), 300s);
        auto chunks = b.chunks();
        const BackupContents c =
            kit::await(readBackupContents(*chunks, b.header().total, folder), 300s);
        peak = std::max(peak, peakResidentMiB() - before);
        staged = int(c.plain.size());
    }
    state.counters["peak growth MiB"] = peak;
    state.counters["staged"] = staged;
}

// The memory runs go first: peak growth is only seen above the process's earlier peak.
BENCHMARK(BM_Save300MiBPeakGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Blob64MiBPeakGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Plain30x8MiBReadPeakGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawAesGcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBackup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBackup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RestoreEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(2);
// Last: the disk it fills keeps writing back after it ends.
BENCHMARK(BM_WriteBackupToDisk)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    useOneMemoryArena(); // as the app's entry does
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

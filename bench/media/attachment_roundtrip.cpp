// A 100 MiB attachment file: a plain copy on the same disk against sealing, ranged upload to the
// local server over loopback, ranged download and opening. Needs the built server and native
// library: VARNOK_MLS_LIBRARY_DIR names the library's folder (harness mode is switched on here).
#include "bridge/mls_records.h"
#include "bridge/native_lib.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "media/http_media_api.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
// 104,857,600 bytes. The input is written in blocks of 1 MiB, so the loop in Setup ends on this
// size exactly after 100 of them.
constexpr qint64 kBytes = 100 * 1024 * 1024;

// Scratch folder, random input and loaded native library shared by both benchmarks. `ready` turns
// true only after the last step; a step that fails leaves its reason in `error`, which the
// benchmarks hand to SkipWithError. The folder and the files in it go when `dir` is destroyed.
struct Setup {
    QTemporaryDir dir;
    QString input;
    bool ready = false;
    QString error;

    Setup() {
        input = dir.filePath("input");
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly)) {
            error = "no scratch file";
            return;
        }
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 done = 0; done < kBytes; done += block.size()) {
            // The block is refilled before each write, so the file is not one random MiB repeated.
            // The range counts 32-bit words: 1,048,576 / 4 = 262,144.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                                  block.size() / 4);
            f.write(block);
        }
        f.close();
        qputenv("VARNOK_TEST_HARNESS", "");
        try {
            kit::await(NativeLib::init(), 30s);
        } catch (const std::exception&) {
            error = "native library not found (set VARNOK_MLS_LIBRARY_DIR)";
            return;
        }
        ready = true;
    }
};

// Built on the first call, which comes from a running benchmark and so after main has made the
// QCoreApplication. Later calls get the same object, failed or not.
Setup& setup() {
    static Setup s;
    return s;
}

// Copies through a 1 MiB buffer and writes only the `n` bytes just read, since the last read may
// be short. The closing flush hands QFile's own buffer to the system; it does not ask for a sync
// to the disk.
bool plainCopy(const QString& from, const QString& to) {
    QFile::remove(to);
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    while (true) {
        const qint64 n = in.read(block.data(), block.size());
        if (n <= 0)
            break;
        out.write(block.constData(), n);
    }
    return out.flush();
}

void BM_PlainCopy(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ready) {
        state.SkipWithError(s.error.toUtf8().constData());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(plainCopy(s.input, s.dir.filePath("copy")));
    // kIsRate divides by the elapsed time, so the value given is the total: three iterations of
    // 100 MiB give 300.
    state.counters["MiB/s"] = benchmark::Counter(double(kBytes) / 1048576.0 * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}

void BM_SealUploadDownloadOpen(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ready) {
        state.SkipWithError(s.error.toUtf8().constData());
        return;
    }
    // The limit leaves room above the 104,857,600 bytes of plain input for what sealing adds. The
    // server lives until the function returns, so all rounds use the same one.
    kit::DevServerProcess server(
        false, {QStringLiteral("--max-media-bytes"), QStringLiteral("200000000")});
    if (!server.ok()) {
        state.SkipWithError("local server did not start");
        return;
    }
    const QString account = server.fixtureAccount("+15550100051");
    const QString token =
        QString::fromStdString(server.phoneSession(account)["access_token"].get<std::string>());
    // Declared before `api`, which is handed it, and so destroyed after it.
    SystemTimers timers;
    HttpMediaApi api(
        server.url(),
        [token]() -> QCoro::Task<std::optional<QString>> {
            // The token is captured by value and given out again on each call; nothing here renews
            // it.
            co_return std::optional<QString>(token);
        },
        timers);
    const QString blob = s.dir.filePath("blob");
    const QString part = s.dir.filePath("blob.part");
    const QString opened = s.dir.filePath("opened");
    // The baseline measured in the same run, for the ratio.
    QElapsedTimer clock;
    // One copy, made before the state loop and so outside the benchmark's own timing. The ratio
    // below rests on this single pass.
    clock.start();
    plainCopy(s.input, s.dir.filePath("copy"));
    const double copyMs = double(clock.nsecsElapsed()) / 1e6;
    double roundMs = 0;
    // Each stage's share, so a slow round trip shows where its time goes.
    double sealMs = 0, uploadMs = 0, downloadMs = 0, openMs = 0;
    // Adds the time since the last restart and starts again, so consecutive laps cover the round
    // without overlap: a seal ending at 200 ms and an upload ending at 700 ms add 200 and 500.
    const auto lap = [&clock](double& into) {
        into += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
    };
    for (auto _ : state) {
        // Clears a part file left by the round before, ahead of the download to the same path. It
        // runs before `whole` starts, so it counts in neither the ratio nor the stages.
        QFile::remove(part);
        QElapsedTimer whole;
        whole.start();
        clock.restart();
        // The stages must run in this order: the upload needs the sealed size and digest, the
        // download the id the upload returns, and opening the key and digest from sealing.
        const SealedAttachmentFile sealed = kit::await(encryptAttachmentFile(s.input, blob), 600s);
        lap(sealMs);
        const QString id =
            kit::await(api.uploadFile(blob, int64_t(sealed.size), sealed.digest), 600s);
        lap(uploadMs);
        kit::await(api.downloadFile(id, part), 600s);
        lap(downloadMs);
        benchmark::DoNotOptimize(
            kit::await(decryptAttachmentFile(sealed.key, sealed.digest, part, opened), 600s));
        lap(openMs);
        roundMs += double(whole.nsecsElapsed()) / 1e6;
    }
    const double n = double(state.iterations());
    state.counters["seal ms"] = sealMs / n;
    state.counters["upload ms"] = uploadMs / n;
    state.counters["download ms"] = downloadMs / n;
    state.counters["open ms"] = openMs / n;
    // Mean round over the single copy: two rounds of 3,000 ms together and a copy of 150 ms give
    // 1,500 / 150 = 10.
    state.counters["ratio"] = roundMs / double(state.iterations()) / copyMs;
    state.counters["copy MiB/s"] = double(kBytes) / 1048576.0 / (copyMs / 1000.0);
    // Counts the input once per round, although its bytes are sealed, sent, fetched and opened.
    state.counters["MiB/s"] = benchmark::Counter(double(kBytes) / 1048576.0 * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Real time, because the server works in another process and the wait for it would be missing from
// this thread's CPU time. The iteration count is fixed, so the library does not search for one
// with further 100 MiB rounds.
BENCHMARK(BM_SealUploadDownloadOpen)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

// The application object comes first: the awaited Qt work needs it, and the benchmarks run inside
// its lifetime.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

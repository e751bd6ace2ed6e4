// UI-thread time per received message. The chat engine saves the conversation's history file and
// then its preferences, awaiting each; here the same two writes go through a store that writes on
// the caller's thread (the former behaviour, the baseline) and through one that writes on the
// store's writer, alternating within each iteration so both see the same disk. UI-thread time is
// the wall time the thread spends anywhere but waiting in its event loop; it includes the history
// file's encoding, which is the same in both and shown alone as "encode us". "ratio" is the
// writer's figure over the baseline's. On a loaded machine the thread also waits for a core after
// each wake-up; "cpu us" is the thread's own processor time, without those waits (and, for the
// baseline, without the flush it sleeps in).
// The files go to a fresh folder below the current one (a real disk, unlike a tmpfs /tmp), or
// below VARNOK_BENCH_DIR when set.
#include "chat/history_store.h"
#include "kit/await.h"
#include "platform/json.h"
#include "storage/local_store.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

const QString kConversation = QStringLiteral("5a3c1f0e-8d2b-4c6a-9e7f-1b2d3c4e5f60");
const QString kMe = QStringLiteral("me-account-id");
const QString kBob = QStringLiteral("bob-account-id");

// A direct chat with 200 messages: the history file is rewritten whole on every arrival.
StoredThread thread() {
    StoredThread t;
    t.conversation.id = kConversation;
    t.conversation.kind = QStringLiteral("direct");
    t.conversation.members = {{kMe, QStringLiteral("member")}, {kBob, QStringLiteral("member")}};
    t.names.insert(kBob, QStringLiteral("bob"));
    for (int i = 0; i < 200; ++i) {
        ChatMessage m;
        m.id = kBob + QStringLiteral("/m%1").arg(i);
        m.conversationId = kConversation;
        m.sender = i % 2 ? kMe : kBob;
        m.out = i % 2;
        m.text = QStringLiteral("message number %1 with some ordinary words in it").arg(i);
        m.sentAt.micros = 1'700'000'000'000'000 + int64_t(i) * 60'000'000;
        t.messages.append(m);
    }
    return t;
}

// About the size the engine's preferences reach with a few folders and pinned chats.
Bytes preferences() {
    QByteArray json = R"({"sendReadReceipts":true,"sendTyping":true,"notificationPreview":true,)"
                      R"("defaultDisappear":null,"muted":{},"favourites":[],"pinned":[)";
    for (int i = 0; i < 12; ++i)
        json += (i ? "," : "") + ('"' + kConversation.toLatin1() + '"');
    json += R"(],"folders":[{"id":"f1","name":"Work","chats":[]}]})";
    return json;
}

// Wall time the calling thread spends waiting in its event loop, from the dispatcher's own marks.
class IdleMeter {
public:
    IdleMeter() {
        clock_.start();
        auto* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &context_,
                         [this] { blockedAt_ = clock_.nsecsElapsed(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &context_, [this] {
            if (blockedAt_ >= 0)
                idle_ += clock_.nsecsElapsed() - blockedAt_;
            blockedAt_ = -1;
        });
    }
    qint64 now() const { return clock_.nsecsElapsed(); }
    qint64 idle() const { return idle_; }

private:
    QObject context_;
    QElapsedTimer clock_;
    qint64 blockedAt_ = -1;
    qint64 idle_ = 0;
};

qint64 threadCpuNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

QCoro::Task<Bytes> unsealed(QString, Bytes data) {
    co_return data;
}

QCoro::Task<void> receivedMessage(HistoryStore& history, LocalStore& store, StoredThread t,
                                  Bytes prefs) {
    auto saving = history.save(std::move(t));
    co_await std::move(saving);
    auto writing = store.write(QStringLiteral("prefs.json"), std::move(prefs));
    co_await std::move(writing);
}

struct Side {
    std::shared_ptr<FileLocalStore> store;
    HistoryStore history;
    qint64 busy = 0;
    qint64 wall = 0;
    qint64 cpu = 0;

    Side(const QString& root, FileLocalStore::Writes writes)
        : store(FileLocalStore::create(root, {writes, {}}))
        , history(store->sub(QStringLiteral("history")), unsealed, unsealed) {}

    void message(IdleMeter& meter, const StoredThread& t, const Bytes& prefs) {
        const qint64 start = meter.now();
        const qint64 idleBefore = meter.idle();
        const qint64 cpuBefore = threadCpuNanos();
        kit::await(receivedMessage(history, *store, t, prefs));
        cpu += threadCpuNanos() - cpuBefore;
        const qint64 whole = meter.now() - start;
        wall += whole;
        busy += whole - (meter.idle() - idleBefore);
    }
};

QString benchRoot() {
    const QByteArray chosen = qgetenv("VARNOK_BENCH_DIR");
    return chosen.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(chosen);
}

void BM_ReceivedMessageWrites(benchmark::State& state) {
    QTemporaryDir dir(QDir(benchRoot()).filePath(QStringLiteral("store-bench-XXXXXX")));
    if (!dir.isValid()) {
        state.SkipWithError("no folder for the files");
        return;
    }
    const StoredThread t = thread();
    const Bytes prefs = preferences();
    IdleMeter meter;
    Side caller(dir.filePath(QStringLiteral("caller")), FileLocalStore::Writes::onCaller);
    Side worker(dir.filePath(QStringLiteral("worker")), FileLocalStore::Writes::onWorker);
    qint64 encode = 0;
    for (auto _ : state) {
        const qint64 before = worker.busy;
        caller.message(meter, t, prefs);
        worker.message(meter, t, prefs);
        state.SetIterationTime(double(worker.busy - before) / 1e9);
        const qint64 start = meter.now();
        benchmark::DoNotOptimize(dumpCompact(storedThreadToJson(t, true)));
        encode += meter.now() - start;
    }
    const double n = double(state.iterations());
    state.counters["caller UI us"] = double(caller.busy) / n / 1e3;
    state.counters["worker UI us"] = double(worker.busy) / n / 1e3;
    state.counters["caller cpu us"] = double(caller.cpu) / n / 1e3;
    state.counters["worker cpu us"] = double(worker.cpu) / n / 1e3;
    state.counters["caller wall us"] = double(caller.wall) / n / 1e3;
    state.counters["worker wall us"] = double(worker.wall) / n / 1e3;
    state.counters["encode us"] = double(encode) / n / 1e3;
    state.counters["ratio"] = double(worker.busy) / double(caller.busy);
}

BENCHMARK(BM_ReceivedMessageWrites)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // The plain dispatcher marks exactly when the thread starts and stops waiting.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A busy business's team state: 4,000 cases with four keys each, 3,000 notes and 1,000 claims,
// 20,000 entries and about 3 MB as a snapshot. Every figure is a ratio against parsing the same
// snapshot bytes with the JSON library alone, measured in the same run ("ratio" counter).
#include "business/team_sync.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

// The thread's own processor time: on a shared machine wall time mostly measures the others.
double cpuMs() {
    // Only the calling thread's work counts, so anything a body hands to another thread is missing
    // from the figure. 1 s and 500,000 ns come out as 1000.5.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One device and one seat write everything, and nothing is random, so each run gets the same keys
// and values.
TeamState bigState() {
    TeamState state;
    const QString device = QStringLiteral("device-0123456789abcdef");
    const QString seat = QStringLiteral("seat-0123456789abcdef");
    for (int i = 0; i < 4000; ++i) {
        const QString t = QStringLiteral("conversation-%1-5a3c1f0e-8d2b-4c6a").arg(i);
        state.write(TeamKeys::status(t), i % 3 ? "open" : "waiting", device, seat);
        state.write(TeamKeys::priority(t), "normal", device, seat);
        state.write(TeamKeys::assignee(t), seat, device, seat);
        state.write(TeamKeys::labels(t), Json::array({"vip", "delivery", "wholesale"}), device,
                    seat);
    }
    for (int i = 0; i < 3000; ++i) {
        const QString t = QStringLiteral("conversation-%1-5a3c1f0e-8d2b-4c6a").arg(i);
        Json note = Json::object();
        note["text"] = QStringLiteral("Called back about order %1; the customer wants the cake by "
                                      "Saturday morning and will pick it up at the shop, "
                                      "paid in advance, no nuts please.")
                           .arg(i);
        note["seat"] = seat;
        note["at"] = "2026-01-05T10:15:00.000Z";
        // Cutting at 16 gives ids of equal length: i = 7 keeps all of "n7abcdefghijklmn", i = 2999
        // becomes "n2999abcdefghijk". The digits stay whole, so ids remain distinct.
        state.write(TeamKeys::note(t, QStringLiteral("n%1abcdefghijklmn").arg(i).left(16)), note,
                    device, seat);
    }
    for (int i = 0; i < 1000; ++i) {
        const QString t = QStringLiteral("conversation-%1-5a3c1f0e-8d2b-4c6a").arg(i);
        state.write(TeamKeys::claim(t, "away", "202601051800"), Json{{"device", device}}, device,
                    seat);
    }
    return state;
}

// Members initialise in declaration order, so state is full before the constructor body derives
// the chunks and the baseline bytes from it.
struct Fixture {
    TeamState state = bigState();
    std::vector<QByteArray> chunks;
    QByteArray snapshotBytes; // the entries as one JSON array

    Fixture() {
        for (const auto& m : TeamMessage::chunks(state.snapshot()))
            chunks.push_back(m.encode());
        snapshotBytes = dumpCompact(state.toJson()["items"]);
    }
};

// Built on the first call and shared by all benchmarks afterwards. Each benchmark calls it before
// its timed loop, which keeps construction out of the figures, and one that merges into the state
// must take a copy first.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The parsed tree is destroyed on return, so freeing it is part of the baseline's cost.
void plainParse(const QByteArray& bytes) {
    auto j = Json::parse(bytes.begin(), bytes.end());
    benchmark::DoNotOptimize(j);
}

// Each iteration times the body and then a plain parse of the snapshot bytes, so the ratio's two
// sides see the same machine load, even when it changes during the run.
template <typename Body> void measured(benchmark::State& state, Body&& body) {
    double bodyMs = 0;
    double parseMs = 0;
    for (auto _ : state) {
        const double start = cpuMs();
        body();
        const double between = cpuMs();
        // The library's own timer leaves the parse out, while cpuMs() measures both spans
        // separately: "between" ends the body's span and starts the parse's.
        state.PauseTiming();
        plainParse(fixture().snapshotBytes);
        parseMs += cpuMs() - between;
        state.ResumeTiming();
        bodyMs += between - start;
    }
    state.counters["cpu ms"] = bodyMs / double(state.iterations());
    // A ratio of sums, not a mean of ratios: 300 ms of bodies over 100 ms of parses gives 3. Plain
    // counters are not divided by the iteration count, which is why "cpu ms" does it by hand.
    state.counters["ratio"] = bodyMs / parseMs;
}

// The body is the baseline itself, so the ratio should sit near 1; its distance from 1 shows the
// noise of the run.
void BM_PlainJsonParse(benchmark::State& state) {
    auto& f = fixture();
    measured(state, [&] { plainParse(f.snapshotBytes); });
    state.counters["bytes"] = double(f.snapshotBytes.size());
    state.counters["messages"] = double(f.chunks.size());
}

void mergeChunks(TeamState& into, const std::vector<QByteArray>& chunks) {
    for (const auto& bytes : chunks) {
        // The bytes must be a decodable message, since the result is dereferenced at once; callers
        // pass the fixture's own encoded chunks. Decoding counts as part of the merge cost.
        auto m = TeamMessage::decode(bytes);
        benchmark::DoNotOptimize(into.mergeAll(std::move(m->items)));
    }
}

void BM_SnapshotIntoEmpty(benchmark::State& state) {
    auto& f = fixture();
    measured(state, [&] {
        // A new state each time, because from the second iteration on a reused one would already
        // hold every entry.
        TeamState empty;
        mergeChunks(empty, f.chunks);
        benchmark::DoNotOptimize(empty.size());
    });
}

void BM_SnapshotIntoEqual(benchmark::State& state) {
    auto& f = fixture();
    // The chunks were made from this same state, so the merge meets only entries it already holds.
    // The copy is made outside the timing.
    TeamState equal = f.state;
    measured(state, [&] { mergeChunks(equal, f.chunks); });
}

void BM_SetIntoLarge(benchmark::State& state) {
    auto& f = fixture();
    TeamState large = f.state;
    const QString device = QStringLiteral("device-other");
    const QString seat = QStringLiteral("seat-other");
    int64_t clock = large.clock();
    std::vector<QByteArray> sets;
    for (int round = 0; round < 64; ++round) {
        std::vector<TeamEntry> items;
        for (int i = 0; i < 100; ++i) {
            // i * 37 runs from 0 to 3663, so each round touches the same 100 distinct
            // conversations, spread over the 4,000.
            const QString t =
                QStringLiteral("conversation-%1-5a3c1f0e-8d2b-4c6a").arg(i * 37 % 4000);
            // The clock is raised before use, so each stamp is above the large state's own clock
            // and above the previous one. The stamp takes seat before device, the reverse of
            // write(), and both are strings, so a swap would still compile.
            items.push_back({TeamKeys::status(t), {++clock, seat, device}, "closed"});
        }
        sets.push_back(TeamMessage{TeamMessage::Op::set, items}.encode());
    }
    size_t next = 0;
    measured(state, [&] {
        // The index wraps after 64 sets, so iteration 65 decodes the first set again.
        auto m = TeamMessage::decode(sets[next++ % sets.size()]);
        benchmark::DoNotOptimize(large.mergeAll(std::move(m->items)));
    });
}

void BM_TeamFileRoundTrip(benchmark::State& state) {
    auto& f = fixture();
    measured(state, [&] {
        // The body includes a JSON parse of its own on top of building, dumping and converting
        // back; nothing touches the disk.
        const QByteArray file = dumpCompact(f.state.toJson());
        auto back = TeamState::fromJson(Json::parse(file.begin(), file.end()));
        benchmark::DoNotOptimize(back.size());
    });
}

// Fixed counts keep the library from choosing them by timed work alone, which would ignore the
// paused parse in every iteration.
BENCHMARK(BM_PlainJsonParse)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SnapshotIntoEmpty)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SnapshotIntoEqual)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SetIntoLarge)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_TeamFileRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The calls screens' derived data against plain copies of their inputs, in the same run.
// Tiles: the tile list (names, order) and the grid of a 33-person room against copying the 32
// peer records (ratio to watch: at most 10). History: rows, summaries and the favourites strip
// of a 500-record log against concatenating each record's title and summary fields (at most 5).
#include "calls/call_log.h"
#include "calls/group/group_call_manager.h"
#include "calls/group/live_kit_group_room.h"
#include "calls/screens/calls_history.h"
#include "calls/screens/calls_tab_model.h"
#include "calls/screens/group_call_screen_model.h"
#include "calls/screens/group_call_view.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/l10n_locale.h"
#include "platform/clock.h"

#include <benchmark/benchmark.h>

namespace {

// Mixed states: 21 of the 32 have the camera on (every third is off) and 16 are muted. Both %1
// markers take the same number, as in "member5:device5".
QList<GroupPeer> roomOf32() {
    QList<GroupPeer> peers;
    for (int i = 0; i < 32; ++i) {
        GroupPeer p;
        p.identity = QStringLiteral("member%1:device%1").arg(i);
        p.camera = i % 3 != 0;
        p.muted = i % 2 == 0;
        peers << p;
    }
    return peers;
}

void TilesUpdate(benchmark::State& state) {
    const QList<GroupPeer> peers = roomOf32();
    GroupTile own;
    own.id = QStringLiteral("me:device");
    own.name = QStringLiteral("You");
    own.camera = true;
    for (auto _ : state) {
        QList<GroupTile> tiles =
            groupTiles(own, peers, [](const QString& account) { return account; });
        const GridGeometry grid = gridGeometry(int(tiles.size()), QSizeF(1280, 720));
        benchmark::DoNotOptimize(tiles);
        benchmark::DoNotOptimize(grid);
    }
}

// The screen's model as QML reads it after one room change: tiles with their labels, and the grid.
void TilesModelUpdate(benchmark::State& state) {
    const auto texts = lookupCallsL10n(Locale::parse(QStringLiteral("en")));
    SystemClock clock;
    SystemTimers timers;
    // The manager gets null for its first four arguments: the benchmark only gives it a current
    // call, which the model then reads.
    GroupCallManager group(nullptr, nullptr, nullptr, nullptr, clock, timers);
    GroupCallSession call(QStringLiteral("c"), QStringLiteral("g"), false, QStringLiteral("b"),
                          GroupCallState::active, true, clock.now());
    call.connectedAt = clock.now();
    call.camera = true;
    call.peers = roomOf32();
    group.setCurrent(call);
    CallNames names;
    names.accountId = QStringLiteral("me");
    names.deviceId = QStringLiteral("device");
    CallsContext context;
    // The lambda holds texts by reference and returns a reference into it, so texts must outlive
    // the model; being declared earlier, it is destroyed later.
    context.texts = [&texts]() -> const CallsL10n& { return *texts; };
    GroupCallScreenModel model(&group, names, context, clock, timers);
    for (auto _ : state) {
        const QVariantList tiles = model.tiles();
        const QVariantMap grid = model.grid(1280, 720);
        benchmark::DoNotOptimize(tiles);
        benchmark::DoNotOptimize(grid);
    }
}

// Copies record by record on purpose: QList shares its data implicitly, so a plain assignment
// would only raise a reference count and make the baseline almost free.
void TilesBaselineCopy(benchmark::State& state) {
    const QList<GroupPeer> peers = roomOf32();
    for (auto _ : state) {
        QList<GroupPeer> copy;
        copy.reserve(peers.size());
        for (const GroupPeer& p : peers)
            copy.push_back(p);
        benchmark::DoNotOptimize(copy);
    }
}

// A fixed log with the newest call first, varied so that grouping and summaries meet different
// directions, media, endings and durations.
QList<CallRecord> logOf500() {
    QList<CallRecord> log;
    const char* people[] = {"bob", "carol", "dave", "eve", "frank", "grace", "heidi"};
    for (int i = 0; i < 500; ++i) {
        CallRecord r;
        r.id = QStringLiteral("call-%1").arg(i);
        // Three neighbouring records share a person, which gives groupCalls runs to look at: 0 to
        // 2 are bob, 3 to 5 carol, and bob returns at 21.
        r.conversationId = QString::fromLatin1(people[(i / 3) % 7]);
        r.peer = r.conversationId;
        r.outgoing = i % 4 == 0;
        r.video = i % 5 == 0;
        r.end = i % 3 == 0 ? CallEnd::noAnswer : CallEnd::hungUp;
        // Odd records have no duration at all, while record 0 has one of zero seconds, so an
        // absent and a zero duration both occur.
        if (i % 2 == 0)
            r.duration = std::chrono::seconds(i * 7);
        // Each record lies 3,600,000,000 units before the previous one, which gives the list its
        // newest-first order.
        r.at = Time{1773144000LL * 1'000'000 - int64_t(i) * 3'600'000'000LL, true};
        log << r;
    }
    return log;
}

void HistoryRebuild(benchmark::State& state) {
    const auto texts = lookupCallsL10n(Locale::parse(QStringLiteral("en")));
    const QList<CallRecord> log = logOf500();
    // Accepts everyone, so no person is filtered out of the strip.
    const auto shown = [](const QString&) { return true; };
    for (auto _ : state) {
        const QList<QList<CallRecord>> rows = groupCalls(log);
        QStringList lines;
        lines.reserve(rows.size() * 2);
        for (const QList<CallRecord>& row : rows) {
            // Relies on groupCalls returning no empty group. The first record speaks for the whole
            // row, and the count is added only above one, as in "bob (3)".
            const CallRecord& f = row.first();
            lines << (row.size() > 1 ? f.peer + QStringLiteral(" (%1)").arg(row.size()) : f.peer);
            lines << callSummary(f, *texts);
        }
        // No favourites are passed in, so the strip has only the log to draw on.
        const QStringList strip = favoritesStrip({}, log, shown);
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(strip);
    }
}

// The calls tab's model over the same log: rows with times and labels, and the strip.
void HistoryModelRebuild(benchmark::State& state) {
    const auto texts = lookupCallsL10n(Locale::parse(QStringLiteral("en")));
    SystemClock clock;
    CallLog log(nullptr, nullptr, &clock);
    const QList<CallRecord> records = logOf500();
    // The records are newest first, so going backwards adds them oldest first, the order in which
    // real calls would reach the log.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        log.add(*it);
    CallsTabChat chat;
    chat.thread = [](const QString&) { return CallableThread{true, false, true, false, false}; };
    chat.peerOf = [](const QString& id) { return id; };
    chat.displayName = [](const QString& a) { return a; };
    CallsContext context;
    context.texts = [&texts]() -> const CallsL10n& { return *texts; };
    CallsTabModel model(&log, chat, nullptr, nullptr, context, clock);
    for (auto _ : state) {
        // Called directly, so each iteration does the rebuild although the log has not changed
        // since the last one.
        model.rebuild();
        benchmark::DoNotOptimize(model.rows());
    }
}

// Works per record, not per group: always 1,000 short strings for the 500 records, with a missing
// duration written as 0.
void HistoryBaselineConcat(benchmark::State& state) {
    const QList<CallRecord> log = logOf500();
    for (auto _ : state) {
        QStringList lines;
        lines.reserve(log.size() * 2);
        for (const CallRecord& r : log) {
            lines << r.peer + QStringLiteral(" ") + r.conversationId;
            lines << callEndName(r.end) + QStringLiteral(" · ") +
                         QString::number(r.duration ? r.duration->count() : 0);
        }
        benchmark::DoNotOptimize(lines);
    }
}

} // namespace

// No ratio counter is set here; it comes from dividing the reported times, the two Tiles runs by
// TilesBaselineCopy and the two History runs by HistoryBaselineConcat.
BENCHMARK(TilesUpdate);
BENCHMARK(TilesModelUpdate);
BENCHMARK(TilesBaselineCopy);
BENCHMARK(HistoryRebuild);
BENCHMARK(HistoryModelRebuild);
BENCHMARK(HistoryBaselineConcat);

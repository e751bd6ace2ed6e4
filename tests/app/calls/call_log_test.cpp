/*
 * Tests a call log that keeps records, favourite conversations and a seen mark, and the JSON form
 * of a single record. The shared fixture runs the log over a file store in a temporary folder,
 * with a clock moved by hand and a seal that leaves the JSON readable, so tests can plant raw
 * files and compare exact bytes. A change goes from the log through the seal to the store, and
 * comes back through load(). Saves can finish after the call that caused them, so a test waits on
 * saved() before it looks at the file. An in-memory store takes the file store's place where slow
 * writes or a failing read are needed.
 */
#include "calls/call_log.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/temp_dir.h"
#include "platform/json.h"
#include "storage/local_store.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Sealing stand-in: "key|label|data"; opening under another key or label fails.
struct CallLogSeal {
    QByteArray key;
    // Both functions hold their own copy of the key, so the sealer stays valid after this struct
    // is gone and doesn't follow later changes to key.
    CallLog::Sealer sealer() {
        CallLog::Sealer s;
        s.seal = [k = key](QString label, Bytes data) -> QCoro::Task<Bytes> {
            co_return k + '|' + label.toUtf8() + '|' + data;
        };
        s.open = [k = key](QString label, Bytes sealed) -> QCoro::Task<Bytes> {
            const Bytes prefix = k + '|' + label.toUtf8() + '|';
            // The whole prefix is compared, so data sealed under "k2" or under another label
            // throws here instead of giving wrong bytes. The throw reaches whoever awaits the
            // task.
            if (!sealed.startsWith(prefix))
                throw std::runtime_error("unreadable");
            co_return sealed.mid(prefix.size());
        };
        return s;
    }
};

// A store whose writes take a while and that notes whether two ever overlapped.
class SlowCallLogStore final : public LocalStore {
public:
    QStringList written;
    bool overlapped = false;
    bool readFails = false;
    // Gives either a failure or "no such file", so a log loaded from this store never gets earlier
    // content.
    QCoro::Task<std::optional<Bytes>> read(QString) override {
        if (readFails)
            throw std::runtime_error("disk error");
        co_return std::nullopt;
    }
    // The flag is set before the 15 ms wait and cleared after it, so a second write that starts
    // during the wait finds it set and records the overlap. Data is appended only after the wait,
    // which makes written the order in which writes finished.
    QCoro::Task<void> write(QString, Bytes data) override {
        if (writing_)
            overlapped = true;
        writing_ = true;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(15);
        co_await timer;
        written << QString::fromUtf8(data);
        writing_ = false;
    }
    QCoro::Task<void> remove(QString) override { co_return; }
    QCoro::Task<bool> exists(QString) override { co_return false; }
    QCoro::Task<QStringList> list(QString) override { co_return QStringList{}; }
    QCoro::Task<void> clear(QString) override { co_return; }

private:
    bool writing_ = false;
};

constexpr int64_t kLogMs = 1'767'225'600'000; // 2026-01-01

// The conversation id is derived from the record id, so "a" belongs to "conv-a", the name the
// favourites tests use. Start times come in as milliseconds and are kept as microseconds. Video,
// group and duration keep their defaults unless a test sets them.
CallRecord logRecord(QString id, int64_t atMs, bool outgoing = false,
                     CallEnd end = CallEnd::hungUp) {
    CallRecord r;
    r.id = std::move(id);
    r.conversationId = "conv-" + r.id;
    r.peer = "peer";
    r.outgoing = outgoing;
    r.at = Time{atMs * 1000, true};
    r.end = end;
    return r;
}

// Member order matters: make() runs as the initialiser of log and uses store, vault and clock, so
// these must be declared before it. Destruction goes the other way, so the log goes first and the
// folder last.
struct CallLogFixture : ::testing::Test {
    kit::TempDir dir;
    std::shared_ptr<LocalStore> store = FileLocalStore::create(dir.path());
    kit::ManualClock clock{Time{kLogMs * 1000, true}};
    CallLogSeal vault{"k1"};
    std::unique_ptr<CallLog> log = make();

    // Every save done before the folder goes.
    ~CallLogFixture() override {
        // The log is waited for before the store is drained, since a save still pending in the log
        // could otherwise reach the store after the drain.
        kit::await(log->saved());
        FileLocalStore::drain();
    }
    // A null store means the fixture's own. Logs made here share the key and the clock, so a
    // second log can open what the first one sealed.
    std::unique_ptr<CallLog> make(std::shared_ptr<LocalStore> on = nullptr) {
        return std::make_unique<CallLog>(on ? on : store, vault.sealer(), &clock);
    }
    // Waits only for the fixture's own log. A test that builds another log has to await that log's
    // saved() itself and then use fileNow().
    QByteArray file() {
        kit::await(log->saved());
        return fileNow();
    }
    // Empty while there is no file.
    QByteArray fileNow() {
        FileLocalStore::drain();
        return QFile::exists(dir.path(CallLog::kFile)) ? dir.read(CallLog::kFile) : QByteArray();
    }
    // The second log starts empty and knows only what load() reads, so comparing it with the first
    // shows what really reached the file.
    std::unique_ptr<CallLog> reloaded() {
        kit::await(log->saved());
        auto again = make();
        kit::await(again->load());
        return again;
    }
};

using CallLogFile = CallLogFixture;

// Compares the bytes exactly, so key order counts. "b" comes first although it was added second,
// because it starts at +9000 ms against +5000 ms for "a". Optional keys appear only when they
// apply: "d" for the call with a duration, "g" for the group call.
TEST_F(CallLogFile, WritesTheGoldenFileWithItsKeyOrder) {
    kit::await(log->load());
    CallRecord video = logRecord("a", kLogMs + 5000, true, CallEnd::remoteEnded);
    video.video = true;
    video.duration = 61250ms;
    CallRecord group = logRecord("b", kLogMs + 9000, false, CallEnd::noAnswer);
    group.group = true;
    log->add(video);
    log->add(group);
    log->toggleFavorite("conv-a");
    EXPECT_EQ(file(), "k1|varnok-vault-calls|{\"v\":1,\"seen\":0,\"calls\":["
                      "{\"id\":\"b\",\"c\":\"conv-b\",\"p\":\"peer\",\"o\":false,\"v\":false,"
                      "\"t\":1767225609000,\"e\":\"noAnswer\",\"g\":true},"
                      "{\"id\":\"a\",\"c\":\"conv-a\",\"p\":\"peer\",\"o\":true,\"v\":true,"
                      "\"t\":1767225605000,\"d\":61250,\"e\":\"remoteEnded\"}],"
                      "\"fav\":[\"conv-a\"]}");
    const auto back = reloaded();
    EXPECT_FALSE(back->broken());
    EXPECT_EQ(back->entries(), log->entries());
    EXPECT_EQ(back->favorites(), QStringList{"conv-a"});
}

TEST_F(CallLogFile, EveryEndNameRoundTrips) {
    for (CallEnd end : {CallEnd::hungUp, CallEnd::declined, CallEnd::busy, CallEnd::noAnswer,
                        CallEnd::failed, CallEnd::answeredElsewhere, CallEnd::remoteEnded}) {
        CallRecord r = logRecord("x", kLogMs, false, end);
        // fromJson gives an optional, and an empty one never equals a record, so a rejected record
        // fails here as well as a changed one.
        EXPECT_EQ(CallRecord::fromJson(r.toJson()), r) << callEndName(end).toStdString();
    }
}

TEST(CallRecordFromJson, MalformedFieldsGiveNothingAndLenientOnesDefault) {
    const char* base = R"("id":"i","c":"c","p":"p","o":true,"v":false)";
    // Each non-empty rest brings its own leading comma, so an empty rest still gives valid JSON
    // that merely lacks "t".
    auto with = [base](const char* rest) { return std::string("{") + base + rest + "}"; };
    // The second column picks the check made in the loop, so a new key needs its own branch there.
    // The time limit is inclusive: 8640000000000000 ms is accepted and one more is refused, on
    // both sides of zero. 18446744073709551615 doesn't fit a signed 64-bit integer and must be
    // refused, not wrapped to -1.
    const std::string cases[][2] = {
        // json, expectation key
        {with(R"(,"t":1000,"e":"busy")"), "busy"},
        {with(R"(,"t":1000,"e":"weird")"), "hungUp"},
        {with(R"(,"t":1000)"), "hungUp"},
        {with(R"(,"t":1000,"e":7)"), "hungUp"},
        {with(R"(,"t":1000,"d":null)"), "no duration"},
        {with(R"(,"t":1000,"d":2500)"), "duration"},
        {with(R"(,"t":1000,"g":false)"), "not group"},
        {with(R"(,"t":1000,"g":"true")"), "not group"},
        {with(R"(,"t":1000,"g":true)"), "group"},
        {with(R"(,"t":-5000)"), "before epoch"},
        {with(R"(,"t":8640000000000000)"), "latest"},
        {with(R"(,"t":8640000000000001)"), "none"},
        {with(R"(,"t":-8640000000000001)"), "none"},
        {with(R"(,"t":18446744073709551615)"), "none"},
        {with(R"(,"t":1000.5)"), "none"},
        {with(R"(,"t":"1000")"), "none"},
        {with(R"(,"t":1000,"d":2.5)"), "none"},
        {with(R"(,"t":1000,"d":"2")"), "none"},
        {with(""), "none"},
        {R"({"c":"c","p":"p","o":true,"v":false,"t":1})", "none"},
        {R"({"id":1,"c":"c","p":"p","o":true,"v":false,"t":1})", "none"},
        {R"({"id":"i","c":"c","p":"p","o":1,"v":false,"t":1})", "none"},
        {R"({"id":"i","c":"c","p":"p","o":true,"v":null,"t":1})", "none"},
        {R"({"id":"i","c":null,"p":"p","o":true,"v":false,"t":1})", "none"},
        {R"([1,2])", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        const std::optional<Json> json = parseValue(QByteArray::fromStdString(c[0]));
        // Each row must be valid JSON, so that a "none" result comes from fromJson and not from
        // the parser. A failed ASSERT leaves the whole test, and the rows after it don't run.
        ASSERT_TRUE(json);
        const std::optional<CallRecord> r = CallRecord::fromJson(*json);
        const std::string expect = c[1];
        if (expect == "none") {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r);
        // Accepted rows are all built on the same base, so these two values hold for each of them.
        EXPECT_EQ(r->id, "i");
        EXPECT_TRUE(r->outgoing);
        if (expect == "busy") {
            EXPECT_EQ(r->end, CallEnd::busy);
        }
        if (expect == "hungUp") {
            EXPECT_EQ(r->end, CallEnd::hungUp);
        }
        if (expect == "no duration") {
            EXPECT_FALSE(r->duration);
        }
        if (expect == "duration") {
            EXPECT_EQ(r->duration, std::optional(2500ms));
        }
        if (expect == "not group") {
            EXPECT_FALSE(r->group);
        }
        if (expect == "group") {
            EXPECT_TRUE(r->group);
        }
        if (expect == "before epoch") {
            EXPECT_EQ(r->at, (Time{-5000000, true}));
        }
        if (expect == "latest") {
            // The latest time in microseconds is 8.64e18, which still fits a signed 64-bit integer
            // (about 9.22e18).
            EXPECT_EQ(r->at.micros, 8640000000000000 * 1000);
        }
    }
}

using CallLogLoad = CallLogFixture;

// The record without "t" is dropped while its neighbours stay, and the two left are put newest
// first although the file has them the other way round. From the favourites the number 3 and the
// second "a" go, which leaves nine.
TEST_F(CallLogLoad, SkipsMalformedRecordsSortsAndKeepsEveryFavourite) {
    dir.write(
        CallLog::kFile,
        "k1|varnok-vault-calls|{\"v\":9,\"seen\":1767225600500,\"calls\":["
        R"({"id":"old","c":"c","p":"p","o":false,"v":false,"t":1767225601000,"e":"busy"},)"
        R"({"id":"bad","c":"c","p":"p","o":false,"v":false},)"
        R"({"id":"new","c":"c","p":"p","o":false,"v":false,"t":1767225609000,"e":"noAnswer"}],)"
        R"("fav":["a","b",3,"a","c","d","e","f","g","h","i"]})");
    kit::await(log->load());
    EXPECT_FALSE(log->broken());
    ASSERT_EQ(log->entries().size(), 2);
    EXPECT_EQ(log->entries()[0].id, "new");
    EXPECT_EQ(log->entries()[1].id, "old");
    EXPECT_EQ(log->seen(), (Time{1767225600500 * 1000, true}));
    EXPECT_EQ(log->favorites(), (QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i"}))
        << "the file's favourites are not cut to eight";
    // An addition is refused while eight or more are kept. With nine, "j" fails; removing "a"
    // leaves eight and "j" still fails; removing "b" leaves seven, so "j" fits.
    EXPECT_FALSE(log->toggleFavorite("j"));
    EXPECT_TRUE(log->toggleFavorite("a"));
    EXPECT_FALSE(log->toggleFavorite("j")) << "still eight after one went";
    EXPECT_TRUE(log->toggleFavorite("b"));
    EXPECT_TRUE(log->toggleFavorite("j"));
}

// The bad mark falls back to 0 without making the file broken. The call at 5 ms is later than 0,
// so it counts as missed and unseen.
TEST_F(CallLogLoad, ASeenMarkThatIsNoIntegerCountsEveryMissedCall) {
    dir.write(CallLog::kFile,
              "k1|varnok-vault-calls|{\"seen\":\"soon\",\"calls\":["
              R"({"id":"m","c":"c","p":"p","o":false,"v":false,"t":5,"e":"noAnswer"}]})");
    kit::await(log->load());
    EXPECT_FALSE(log->broken());
    EXPECT_EQ(log->seen(), (Time{0, true}));
    EXPECT_EQ(log->unseenMissed(), 1);
}

// Damage at this level rejects the whole file. An entry in "calls" that isn't an object, such as
// 1, does so too, while an object that merely lacks a field is skipped on its own.
TEST_F(CallLogLoad, AnUnreadableFileEmptiesTheLogAndIsNeverWritten) {
    const QByteArray good = "k1|varnok-vault-calls|{\"calls\":[],\"fav\":[\"x\"]}";
    const QByteArray files[] = {
        "k2|varnok-vault-calls|{\"calls\":[]}", // another vault
        "k1|varnok-vault-profiles|{}",          // another label
        "k1|varnok-vault-calls|{\"calls\":",    // not JSON
        "k1|varnok-vault-calls|[]",             // not an object
        "k1|varnok-vault-calls|{\"calls\":[1]}",
        "k1|varnok-vault-calls|{\"calls\":{}}",
        "k1|varnok-vault-calls|{\"fav\":\"x\"}",
        "k1|varnok-vault-calls|\xff\xfe{}",
    };
    for (const QByteArray& bytes : files) {
        SCOPED_TRACE(bytes.toStdString());
        // Loading a good file first gives the log a favourite to lose, so the empty checks below
        // mean something. From the second round on it also shows that load() replaces the state,
        // since "y" from the round before is gone.
        dir.write(CallLog::kFile, good);
        kit::await(log->load());
        ASSERT_EQ(log->favorites(), QStringList{"x"});
        dir.write(CallLog::kFile, bytes);
        kit::await(log->load());
        EXPECT_TRUE(log->broken());
        EXPECT_TRUE(log->entries().isEmpty());
        EXPECT_TRUE(log->favorites().isEmpty());
        // Still usable in memory, but the unreadable file stays as it was.
        log->add(logRecord("n", kLogMs));
        log->toggleFavorite("y");
        EXPECT_EQ(log->entries().size(), 1);
        EXPECT_EQ(file(), bytes);
    }
}

TEST_F(CallLogLoad, AMissingFileGivesAnEmptyLogThatIsNotBroken) {
    int changes = 0;
    QObject::connect(log.get(), &CallLog::changed, [&] { ++changes; });
    kit::await(log->load());
    EXPECT_FALSE(log->broken());
    EXPECT_TRUE(log->entries().isEmpty());
    // Loading reports one change even when there was nothing to read.
    EXPECT_EQ(changes, 1);
    log->add(logRecord("a", kLogMs));
    EXPECT_FALSE(file().isEmpty()) << "a log that was not broken writes its first file";
}

TEST_F(CallLogLoad, AFileThatCannotBeReadMarksTheLogBrokenAndIsNeverWritten) {
    auto failing = std::make_shared<SlowCallLogStore>();
    failing->readFails = true;
    auto onFailing = make(failing);
    // The store's exception must end inside load() and show up only as broken(). Later changes
    // still work in memory, and saved() still completes although nothing is written.
    EXPECT_NO_THROW(kit::await(onFailing->load()));
    EXPECT_TRUE(onFailing->broken());
    onFailing->add(logRecord("a", kLogMs));
    kit::await(onFailing->saved());
    EXPECT_TRUE(failing->written.isEmpty());
    EXPECT_EQ(onFailing->entries().size(), 1);
}

using CallLogChanges = CallLogFixture;

TEST_F(CallLogChanges, The501stRecordDropsTheOldestByStartTime) {
    // Added out of time order: the oldest start goes, not the first added.
    log->add(logRecord("oldest", kLogMs + 1));
    // Together with "oldest" this fills the log exactly to its cap, so the next add has to push
    // one out. That is the record at +1 ms, and the new one at +2 ms becomes the last entry.
    for (int i = 0; i < CallLog::cap - 1; ++i)
        log->add(logRecord(QString::number(i), kLogMs + 1000 + i));
    log->add(logRecord("older-than-all-but-one", kLogMs + 2));
    ASSERT_EQ(log->entries().size(), CallLog::cap);
    EXPECT_EQ(log->entries().last().id, "older-than-all-but-one");
    // One local copy makes both iterators belong to the same list, whether entries() returns a
    // value or a reference.
    const QList<CallRecord> kept = log->entries();
    EXPECT_TRUE(
        std::is_sorted(kept.begin(), kept.end(), [](const CallRecord& a, const CallRecord& b) {
            return a.at.micros > b.at.micros;
        }));
    EXPECT_EQ(reloaded()->entries().size(), CallLog::cap);
}

// The new start time counts too: "a" moves from 0 to +20 ms, passes "b" at +10 ms and comes first.
TEST_F(CallLogChanges, AddingAKnownIdReplacesItsRecord) {
    log->add(logRecord("a", kLogMs, false, CallEnd::noAnswer));
    log->add(logRecord("b", kLogMs + 10));
    log->add(logRecord("a", kLogMs + 20, false, CallEnd::busy));
    ASSERT_EQ(log->entries().size(), 2);
    EXPECT_EQ(log->entries()[0].id, "a");
    EXPECT_EQ(log->entries()[0].end, CallEnd::busy);
}

TEST_F(CallLogChanges, RemoveAndClearSaveAndClearKeepsFavouritesAndTheSeenMark) {
    log->add(logRecord("a", kLogMs));
    log->add(logRecord("b", kLogMs + 1, false, CallEnd::noAnswer));
    log->toggleFavorite("conv-a");
    // "b" is an unseen missed call, which markSeen() needs in order to save a mark. Without it the
    // later comparison of the seen mark would prove little.
    log->markSeen();
    const Time seen = log->seen();
    log->remove("missing");
    EXPECT_EQ(log->entries().size(), 2);
    log->remove("a");
    EXPECT_EQ(log->entries().size(), 1);
    EXPECT_EQ(reloaded()->entries().size(), 1);
    log->clear();
    const auto back = reloaded();
    EXPECT_TRUE(back->entries().isEmpty());
    EXPECT_EQ(back->favorites(), QStringList{"conv-a"});
    EXPECT_EQ(back->seen(), seen);
}

TEST_F(CallLogChanges, RemovingAnUnknownIdStillSaves) {
    kit::await(log->load());
    log->remove("nothing");
    EXPECT_FALSE(file().isEmpty());
}

TEST_F(CallLogChanges, MissedCallsCountIncomingUnansweredOrBusyAfterTheMark) {
    struct Row {
        const char* id;
        int64_t atMs;
        bool outgoing;
        CallEnd end;
        bool counts;
    } rows[] = {
        {"missed", kLogMs + 1, false, CallEnd::noAnswer, true},
        {"busy", kLogMs + 2, false, CallEnd::busy, true},
        {"outgoing missed", kLogMs + 3, true, CallEnd::noAnswer, false},
        {"declined", kLogMs + 4, false, CallEnd::declined, false},
        {"answered", kLogMs + 5, false, CallEnd::remoteEnded, false},
        {"elsewhere", kLogMs + 6, false, CallEnd::answeredElsewhere, false},
    };
    int expected = 0;
    // The count is checked after each row, so a wrong rule is reported at the row that broke it.
    // The expected totals run 1, 2 and then stay at 2.
    for (const Row& row : rows) {
        log->add(logRecord(row.id, row.atMs, row.outgoing, row.end));
        expected += row.counts;
        EXPECT_EQ(log->unseenMissed(), expected) << row.id;
    }
}

TEST_F(CallLogChanges, MarkSeenMovesToNowOrTheNewestCallAndSavesOnlyWhenSomethingWasUnseen) {
    kit::await(log->load());
    int changes = 0;
    QObject::connect(log.get(), &CallLog::changed, [&] { ++changes; });
    log->markSeen();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(file().isEmpty()) << "nothing unseen: no save";

    // A missed call started in the future (a skewed peer clock): the mark goes to it.
    log->add(logRecord("future", kLogMs + 60000, false, CallEnd::noAnswer));
    log->markSeen();
    EXPECT_EQ(log->seen(), (Time{(kLogMs + 60000) * 1000, true}));
    EXPECT_EQ(log->unseenMissed(), 0);

    // Later the mark is the present time, so a missed call logged now with an older start is
    // already seen.
    clock.advance(10min);
    // "fresh" at +120 s lies after the mark at +60 s, so there is something unseen and markSeen()
    // moves the mark to the clock, now at +600 s. "late" at +180 s is before that and adds nothing
    // to the count.
    log->add(logRecord("fresh", kLogMs + 120000, false, CallEnd::noAnswer));
    log->markSeen();
    EXPECT_EQ(log->seen(), clock.now());
    log->add(logRecord("late", kLogMs + 180000, false, CallEnd::busy));
    EXPECT_EQ(log->unseenMissed(), 0);
    EXPECT_EQ(reloaded()->seen(), clock.now());
}

TEST_F(CallLogChanges, ASlowStoreSavesInChangeOrderOneAtATime) {
    auto slow = std::make_shared<SlowCallLogStore>();
    auto onSlow = make(slow);
    // The four changes are made without waiting between them, so the saves have to queue behind a
    // store that needs 15 ms for each. Each save holds the log as it was at its change: the first
    // one has "a" but not yet "b".
    onSlow->add(logRecord("a", kLogMs));
    onSlow->add(logRecord("b", kLogMs + 1));
    onSlow->toggleFavorite("f");
    onSlow->remove("a");
    kit::await(onSlow->saved());
    ASSERT_EQ(slow->written.size(), 4) << "one save per change";
    EXPECT_FALSE(slow->overlapped);
    EXPECT_TRUE(slow->written[0].contains("\"id\":\"a\""));
    EXPECT_FALSE(slow->written[0].contains("\"id\":\"b\""));
    EXPECT_TRUE(slow->written[1].contains("\"id\":\"b\""));
    EXPECT_TRUE(slow->written[2].contains("\"fav\":[\"f\"]"));
    EXPECT_FALSE(slow->written[3].contains("\"id\":\"a\""));
}

TEST_F(CallLogChanges, AFailedSaveIsDroppedAndTheNextChangeSavesAgain) {
    bool failNext = true;
    CallLog::Sealer sealer = vault.sealer();
    CallLog::Seal realSeal = sealer.seal;
    // std::exchange reads the flag and clears it in one step, so only the first seal throws. The
    // flag is captured by reference and must outlive the log that uses this sealer, which is why
    // it is declared before it.
    sealer.seal = [&failNext, realSeal](QString label, Bytes data) -> QCoro::Task<Bytes> {
        if (std::exchange(failNext, false))
            throw std::runtime_error("seal failed");
        auto sealing = realSeal(label, data);
        co_return co_await sealing;
    };
    CallLog flaky(store, sealer, &clock);
    flaky.add(logRecord("a", kLogMs));
    kit::await(flaky.saved());
    // fileNow() is used because file() would wait for the fixture's log, not for this one.
    EXPECT_TRUE(fileNow().isEmpty());
    flaky.add(logRecord("b", kLogMs + 1));
    kit::await(flaky.saved());
    // A save writes the whole log, not just the latest change, so "a" reaches the file with the
    // save made for "b" although its own save was lost.
    EXPECT_TRUE(fileNow().contains("\"id\":\"a\""));
}

} // namespace

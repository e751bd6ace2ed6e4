/*
 * Feeds hand-framed plaintext to readBackupContents and checks either the BackupContents it
 * returns or the BackupProblem it throws. Records are built byte by byte with rawRecord, so a test
 * can claim lengths, types or JSON that a proper writer would not produce. The bytes reach the
 * reader through a ByteStream whose pieces ignore record boundaries, together with the total
 * length the reader is told to expect. Reads that produce attachments write them into the given
 * folder. The last two tests turn to record(), the writing side, and hold it to the same frame.
 */
#include "backup/backup_contents.h"
#include "backup_alloc_probe.h"
#include "backup_test_support.h"
#include "kit/await.h"
#include "kit/temp_dir.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using backuptest::PiecesStream;

// One framed record with a JSON text given as written (it may be broken on purpose).
Bytes rawRecord(uint8_t type, const Bytes& json, uint64_t rawLength = 0, const Bytes& raw = {}) {
    Bytes out(1, static_cast<char>(type));
    // The frame is one type byte, a 4-byte big-endian JSON length, the JSON, an 8-byte big-endian
    // raw length and then the raw bytes. Without raw bytes a record is 13 bytes longer than its
    // JSON.
    for (int s = 24; s >= 0; s -= 8)
        out.append(static_cast<char>((uint64_t(json.size()) >> s) & 0xff));
    out.append(json);
    for (int s = 56; s >= 0; s -= 8)
        out.append(static_cast<char>((rawLength >> s) & 0xff));
    // The raw length is written as given and never compared with raw.size(), so a caller can claim
    // bytes that do not follow or send them by other means.
    return out + raw;
}

const Bytes kManifest = R"({"format":1,"account":"acct-a"})";
// The end record is 15 bytes long: 13 of frame and the two of its empty object. A stream without
// it is damaged, so inputs meant to be read close with it.
const Bytes kEnd = rawRecord(0, "{}");

Bytes withManifest(const Bytes& body) {
    return rawRecord(1, kManifest) + body;
}

// The default piece of 7 bytes is shorter than the 13 frame bytes, so each record is spread over
// several pieces and the reader has to join them.
BackupContents readPlain(const Bytes& plain, const QString& folder, qsizetype piece = 7) {
    PiecesStream in(plain, piece);
    auto reading = readBackupContents(in, uint64_t(plain.size()), folder);
    // The reading refers to the local stream, so it must be finished here, before the stream goes
    // out of scope.
    return kit::await(std::move(reading));
}

TEST(BackupContentsRead, FixturePlaintextYieldsItsRecords) {
    kit::TempDir dir;
    const Bytes plain = backuptest::fixture("small-password.plain");
    ASSERT_FALSE(plain.isEmpty());
    // One byte at a time, 1,024 bytes at a time and all at once must give the same contents. Each
    // run gets its own folder because the attachment files have the same names in all of them.
    for (const qsizetype piece : {qsizetype(1), qsizetype(1024), plain.size()}) {
        SCOPED_TRACE(piece);
        const QString folder = dir.path(QString::number(piece));
        const BackupContents c = readPlain(plain, folder, piece);
        EXPECT_EQ(c.account, QStringLiteral("acct-alice"));
        // The keys are not in alphabetical order, so this also pins that the app settings keep the
        // order in which they were written.
        EXPECT_EQ(c.app.dump(), R"({"text_scale":1.3,"wallpaper":4,"animated_emoji":true})");
        EXPECT_TRUE(c.prefs.contains("pinned_chats"));
        EXPECT_FALSE(c.mine);
        EXPECT_TRUE(c.others.isEmpty());
        ASSERT_EQ(c.threads.size(), 2);
        EXPECT_EQ(c.threads[0].conversation.id, QStringLiteral("conv-direct"));
        EXPECT_EQ(c.threads[0].messages.size(), 2);
        EXPECT_EQ(c.threads[0].messages[0].text, QStringLiteral("Hi Bob \u00e9\u2603"));
        EXPECT_EQ(c.threads[1].title, QStringLiteral("Weekend"));

        const QString plainId = QStringLiteral("0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a");
        const QString blobId = QStringLiteral("a1b2c3d4-e5f6-4a0b-9c1d-2e3f4a5b6c7d");
        ASSERT_TRUE(c.plain.contains(plainId));
        ASSERT_TRUE(c.files.contains(blobId));
        // The file names are made of a number and the form, not of the media id from the stream;
        // the id serves only as the key in the map.
        EXPECT_EQ(QFileInfo(c.plain[plainId]).fileName(), QStringLiteral("0.plain"));
        EXPECT_EQ(QFileInfo(c.files[blobId]).fileName(), QStringLiteral("0.blob"));
        // The factors 13 and 31 are odd, so 256 bytes in a row are all different and a lost or
        // shifted byte shows. The plain pattern begins 5, 18, 31 and the blob pattern 7, 38, 69.
        Bytes expectedPlain(700, '\0'), expectedBlob(1500, '\0');
        for (int i = 0; i < 700; ++i)
            expectedPlain[i] = static_cast<char>((i * 13 + 5) % 256);
        for (int i = 0; i < 1500; ++i)
            expectedBlob[i] = static_cast<char>((i * 31 + 7) % 256);
        QFile p(c.plain[plainId]), b(c.files[blobId]);
        ASSERT_TRUE(p.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_EQ(p.readAll(), expectedPlain);
        EXPECT_EQ(b.readAll(), expectedBlob);
    }
}

TEST(BackupContentsRead, ManifestFieldsAbsentOrSkipped) {
    kit::TempDir dir;
    struct Row {
        const char* name;
        Bytes manifest;
        int others;
    };
    const Bytes profile = R"({"display_name":"Bo","at":"2026-01-01T00:00:00.000Z"})";
    // Optional fields that are absent or of the wrong kind do not refuse the backup. The profile
    // "c" has a number where a time text belongs, so it alone is dropped and others has size 1; an
    // account given as 7 leaves the account unset.
    const std::vector<Row> rows = {
        {"no prefs, app or profiles", R"({"format":1})", 0},
        {"an empty engine", R"({"format":1,"account":"a","profiles":{"others":{}}})", 0},
        {"one valid and one invalid profile",
         R"({"format":1,"profiles":{"mine":)" + profile + R"(,"others":{"b":)" + profile +
             R"(,"c":{"at":5}}}})",
         1},
        {"an account that is no text", R"({"format":1,"account":7})", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const BackupContents c = readPlain(rawRecord(1, row.manifest) + kEnd, dir.path("f"));
        EXPECT_TRUE(c.prefs.is_object() && c.prefs.empty());
        EXPECT_TRUE(c.app.is_object() && c.app.empty());
        EXPECT_EQ(c.others.size(), row.others);
        EXPECT_TRUE(c.threads.isEmpty());
        if (row.others == 1) {
            EXPECT_TRUE(c.mine);
            EXPECT_TRUE(c.others.contains("b"));
        }
        if (std::string(row.name).find("no text") != std::string::npos) {
            EXPECT_FALSE(c.account);
        }
    }
}

// A head, then `fill` bytes of 'z' handed out as one shared 1 MiB piece, then a tail.
class RepeatedFillStream : public ByteStream {
public:
    RepeatedFillStream(Bytes head, uint64_t fill, Bytes tail)
        : head_(std::move(head))
        , tail_(std::move(tail))
        , left_(fill) {}
    QCoro::Task<std::optional<Bytes>> next() override {
        // The exchange empties the member, so the head is given once and the next call goes on to
        // the fill. The tail below works the same way, after which nullopt ends the stream.
        if (!head_.isEmpty())
            co_return std::exchange(head_, Bytes());
        if (left_ > 0) {
            // A full piece is a shared copy of the same buffer, so a large fill costs little
            // memory. At the limit of 104,857,600 bytes that makes 100 full pieces; one byte more
            // adds a last piece of a single byte.
            const uint64_t n = std::min<uint64_t>(left_, uint64_t(piece_.size()));
            left_ -= n;
            co_return n == uint64_t(piece_.size()) ? piece_ : piece_.left(qsizetype(n));
        }
        co_return tail_.isEmpty() ? std::nullopt
                                  : std::optional<Bytes>(std::exchange(tail_, Bytes()));
    }

private:
    Bytes head_, tail_;
    uint64_t left_;
    const Bytes piece_ = Bytes(1048576, 'z');
};

TEST(BackupContentsRead, PlainAttachmentAtTheLimitIsReadAndOneMoreByteIsNot) {
    kit::TempDir dir;
    for (const uint64_t size : {kBackupMaxPlain, kBackupMaxPlain + 1}) {
        SCOPED_TRACE(size);
        const Bytes head =
            rawRecord(1, kManifest) + rawRecord(3, R"({"media_id":"m","form":"plain"})", size);
        RepeatedFillStream in(head, size, kEnd);
        // The total has to agree with what the stream really gives. Otherwise the larger case
        // could be refused for its length and prove nothing about the attachment limit.
        const uint64_t total = uint64_t(head.size()) + size + uint64_t(kEnd.size());
        try {
            auto reading = readBackupContents(in, total, dir.path(QString::number(size)));
            const BackupContents c = kit::await(std::move(reading), std::chrono::seconds(60));
            // Both outcomes check the size: reading one byte over the limit fails here, and
            // refusing the limit itself fails in the handler.
            EXPECT_EQ(size, kBackupMaxPlain);
            EXPECT_EQ(QFileInfo(c.plain.value("m")).size(), qint64(kBackupMaxPlain));
        } catch (const BackupRefused& e) {
            EXPECT_EQ(size, kBackupMaxPlain + 1);
            EXPECT_EQ(e.problem(), BackupProblem::damaged);
        }
    }
}

struct HostileRow {
    const char* name;
    Bytes plain;
    BackupProblem problem;
};

std::vector<HostileRow> hostileRows() {
    const Bytes deep = Bytes(100000, '[') + Bytes(100000, ']');
    // Only the type byte comes from here, because rawRecord would write the true JSON length. The
    // length is appended by hand: 0xFFFFFFFF in this row and 0x64, which is 100, in the next,
    // while just the two bytes of "{}" follow.
    Bytes hugeJson = withManifest(Bytes(1, '\x02'));
    hugeJson.append("\xff\xff\xff\xff{}");
    Bytes beyond = withManifest(Bytes(1, '\x02'));
    beyond.append(Bytes::fromHex("00000064")).append("{}");
    // Rows that are not about the manifest start with a good one, so that the reader gets as far
    // as the fault. A format other than the integer 1 is notABackup, even when written 1.0; the
    // other faults here are damaged. In "nesting 65 deep" the outer object is one level and the 64
    // arrays are the rest. The raw length 2^64-1 would wrap around if the reader added it to a
    // position before comparing.
    return {
        {"JSON length 0xFFFFFFFF", hugeJson, BackupProblem::damaged},
        {"JSON length beyond the rest", beyond, BackupProblem::damaged},
        {"raw length 2^64-1",
         withManifest(rawRecord(3, R"({"media_id":"m","form":"blob"})", UINT64_MAX)),
         BackupProblem::damaged},
        {"plain 104,857,601",
         withManifest(rawRecord(3, R"({"media_id":"m","form":"plain"})", kBackupMaxPlain + 1)),
         BackupProblem::damaged},
        {"type 9", withManifest(rawRecord(9, "{}") + kEnd), BackupProblem::damaged},
        {"nesting 100,000 deep", withManifest(rawRecord(2, R"({"a":)" + deep + "}") + kEnd),
         BackupProblem::damaged},
        {"nesting 65 deep",
         withManifest(rawRecord(2, R"({"a":)" + Bytes(64, '[') + Bytes(64, ']') + "}") + kEnd),
         BackupProblem::damaged},
        {"invalid UTF-8", rawRecord(1, "{\"format\":1,\"account\":\"\xc3\x28\"}") + kEnd,
         BackupProblem::damaged},
        {"byte order mark", rawRecord(1, "\xEF\xBB\xBF" + kManifest) + kEnd,
         BackupProblem::damaged},
        {"a non-object", rawRecord(1, "[1]") + kEnd, BackupProblem::damaged},
        {"format 2", rawRecord(1, R"({"format":2})") + kEnd, BackupProblem::notABackup},
        {"format 1.0", rawRecord(1, R"({"format":1.0})") + kEnd, BackupProblem::notABackup},
        {"prefs not an object", rawRecord(1, R"({"format":1,"prefs":[]})") + kEnd,
         BackupProblem::damaged},
        {"thread first", rawRecord(2, "{}") + rawRecord(1, kManifest) + kEnd,
         BackupProblem::damaged},
        {"a second manifest", withManifest(rawRecord(1, kManifest) + kEnd), BackupProblem::damaged},
        {"manifest with raw bytes", rawRecord(1, kManifest, 1, "x") + kEnd, BackupProblem::damaged},
        {"an unreadable thread", withManifest(rawRecord(2, R"({"messages":[]})") + kEnd),
         BackupProblem::damaged},
        {"end plus one byte", withManifest(kEnd + "x"), BackupProblem::damaged},
        {"end with raw bytes", withManifest(rawRecord(0, "{}", 1, "x")), BackupProblem::damaged},
        {"end before a manifest", kEnd, BackupProblem::damaged},
        {"no end", withManifest({}), BackupProblem::damaged},
        {"cut inside a record", withManifest(kEnd).chopped(3), BackupProblem::damaged},
        {"media_id not text",
         withManifest(rawRecord(3, R"({"media_id":5,"form":"blob"})", 1, "x") + kEnd),
         BackupProblem::damaged},
        {"empty plaintext", Bytes(), BackupProblem::damaged},
    };
}

TEST(BackupContentsRead, HostileStreamsAreRefusedWithoutAllocatingClaimedLengths) {
    kit::TempDir dir;
    int n = 0;
    for (const HostileRow& row : hostileRows()) {
        SCOPED_TRACE(row.name);
        PiecesStream in(row.plain, 4096);
        std::optional<BackupProblem> problem;
        // Armed only now, after the row and its stream are built, so that their own buffers do not
        // count towards the peak.
        backuptest::armAllocProbe();
        try {
            auto reading =
                readBackupContents(in, uint64_t(row.plain.size()), dir.path(QString::number(n++)));
            kit::await(std::move(reading));
        } catch (const BackupRefused& e) {
            problem = e.problem();
        }
        // Reached whether the read was refused or went through, so the probe does not stay armed
        // for the next row.
        const std::size_t largest = backuptest::disarmAllocProbe();
        EXPECT_EQ(problem, row.problem);
        // A refusal must also cancel the source, so that it does not go on producing bytes nobody
        // reads.
        EXPECT_TRUE(in.cancelled);
        if (backuptest::allocProbeAvailable()) {
            // The bound grows with the bytes really present. The row claiming 0xFFFFFFFF is 51
            // bytes long, so its limit is 2 * 51 + 65536 = 65638, far below the claimed
            // 4,294,967,295.
            EXPECT_LT(largest, std::size_t(2 * row.plain.size() + 65536));
        }
    }
}

// The nesting limit counts arrays and objects outside strings: a manifest 64 levels deep
// reads, 65 levels are damaged, and brackets or escaped quotes inside a text count for nothing.
TEST(BackupContentsRead, NestingIsCountedOutsideStringsUpToItsLimit) {
    kit::TempDir dir;
    const auto manifestWith = [](const Bytes& extra) {
        return rawRecord(1, R"({"format":1,"x":)" + extra + "}") + kEnd;
    };
    struct Row {
        const char* name;
        Bytes plain;
        bool reads;
    };
    // The manifest object is itself level one, so 63 arrays inside it make 64. In the last row the
    // object, the outer array and 63 more make 65, and they count only if the text ends after the
    // escaped backslash; a scan that took that closing quote for an escaped one would miss them.
    const Row rows[] = {
        {"64 levels", manifestWith(Bytes(63, '[') + Bytes(63, ']')), true},
        {"65 levels", manifestWith(Bytes(64, '[') + Bytes(64, ']')), false},
        {"65 levels of objects",
         manifestWith(Bytes(R"({"a":)").repeated(64) + "1" + Bytes(64, '}')), false},
        {"brackets in a text", manifestWith(R"(")" + Bytes(100, '[') + R"(")"), true},
        {"an escaped quote before brackets", manifestWith(R"("\"[[[[")"), true},
        {"an escaped backslash ends the text",
         manifestWith(R"(["\\",)" + Bytes(63, '[') + Bytes(63, ']') + "]"), false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<BackupProblem> problem;
        try {
            readPlain(row.plain, dir.path(QString::number(n++)), 4096);
        } catch (const BackupRefused& e) {
            problem = e.problem();
        }
        EXPECT_EQ(problem, row.reads ? std::nullopt : std::optional(BackupProblem::damaged));
    }
}

TEST(BackupContentsRead, StreamLongerThanTheHeaderSaysIsDamaged) {
    kit::TempDir dir;
    const Bytes plain = withManifest(kEnd);
    // The end record is complete within the stated length, and four more bytes follow it. The
    // reader has to look past the end record to notice them.
    PiecesStream in(plain + "more", 4096);
    EXPECT_THROW(kit::await(readBackupContents(in, uint64_t(plain.size()), dir.path("x"))),
                 BackupRefused);
}

// Records write their JSON straight into the frame; the text must stay what dumpCompact gives
// (the thread files and the phone read the same form).
TEST(BackupContentsRead, RecordTextIsTheCompactDump) {
    Json bad = Json::object();
    bad["t"] = std::string("a\xff");
    // The rows cover an empty object, number forms and escapes, a byte that is not valid UTF-8,
    // and a text of 5,011 bytes whose length needs more than one length byte.
    const Json rows[] = {
        Json::object(),
        Json::parse(R"({"b":1.0,"a":[1,-2,3.25,null,true],"c":{"d":"\u00e9\u2603 \"q\" \\"}})"),
        bad,
        Json::parse(R"({"long":")" + std::string(5000, 'x') + R"("})"),
    };
    for (const Json& j : rows) {
        const Bytes r = record(BackupRecord::thread, j, 7);
        const Bytes text = dumpCompact(j);
        SCOPED_TRACE(text.left(60).toStdString());
        // The record carries the raw length but no raw bytes, so it is the text plus 1 + 4 + 8
        // bytes of frame. For the longest row the length field reads 00001393.
        EXPECT_EQ(r.size(), 13 + text.size());
        EXPECT_EQ(r.mid(1, 4).toHex(), QByteArray::number(text.size(), 16).rightJustified(8, '0'));
        EXPECT_EQ(r.mid(5, text.size()), text);
        EXPECT_EQ(r.right(8).toHex(), "0000000000000007");
    }
}

TEST(BackupContentsRead, RecordFramingIsBigEndian) {
    // 258 is 0x0102, two different bytes, so a swapped order would show. The JSON is 16 bytes
    // long, hence the 00000010.
    const Bytes r = record(BackupRecord::attachment, Json::parse(R"({"media_id":"m"})"), 258);
    EXPECT_EQ(r.toHex(),
              Bytes("03") + "00000010" + Bytes(R"({"media_id":"m"})").toHex() + "0000000000000102");
}

} // namespace

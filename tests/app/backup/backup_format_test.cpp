/*
 * Tests the encrypted backup file from its 102-byte header to its sealed chunks. The header tests
 * build valid headers and change them field by field, then check that parse accepts them or names
 * the right problem. The file tests write backups with a fixed salt source, compare them with
 * fixtures or a Python generator's output, and read them back through OpenedBackup and its chunk
 * reader. Some wrap the native cipher to delay, count or hold its work, which makes the order of
 * overlapping seals and opens visible. Open checks the header tag and the file length; chunk
 * faults come up only while reading.
 */
#include "backup_test_support.h"
#include "kit/await.h"
#include "kit/temp_dir.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <ostream>
#include <set>

namespace {

using backuptest::fixture;
using backuptest::fixturePath;

// A code header of `total` plaintext bytes in chunks of `size`, tag bytes left zero.
Bytes codeHeaderBytes(uint64_t total, uint32_t size, uint32_t count) {
    // The layout is magic at 0, version at 8, key derivation id at 9, three 4-byte parameters at
    // 10, 14 and 18, their salt at 22, the file salt at 38, chunk size at 70, chunk count at 74,
    // plaintext length at 78 and the tag at 86, 102 bytes in all. The tests below edit by these
    // offsets.
    Bytes b("VARNOKBK");
    b.append('\x01').append('\x02');
    b.append(Bytes(12 + 16, '\0'));
    b.append(Bytes(32, '\x5a'));
    for (int s = 24; s >= 0; s -= 8)
        b.append(static_cast<char>((size >> s) & 0xff));
    for (int s = 24; s >= 0; s -= 8)
        b.append(static_cast<char>((count >> s) & 0xff));
    for (int s = 56; s >= 0; s -= 8)
        b.append(static_cast<char>((total >> s) & 0xff));
    // A zero tag is enough here because parse does not check it; that takes the key and happens in
    // OpenedBackup::open.
    b.append(Bytes(16, '\0'));
    return b;
}

// Overwrites four bytes in place, high byte first, so the header keeps its length and the later
// fields stay where they are.
void putBe32At(Bytes& b, int at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
}

// A password header: memory 65536, 3 passes, 1 lane; edits change one field.
Bytes passwordHeaderBytes() {
    Bytes b = codeHeaderBytes(0, 1048576, 1);
    // Byte 9 turns the code header into a password one. Only then do the three parameters count,
    // and the zeros left by codeHeaderBytes would be refused.
    b[9] = '\x01';
    putBe32At(b, 10, 65536);
    putBe32At(b, 14, 3);
    putBe32At(b, 18, 1);
    return b;
}

struct HeaderRow {
    const char* name;
    // A function, so the bytes are built when the row's test runs and not when the table is
    // registered.
    std::function<Bytes()> bytes;
    std::optional<BackupProblem> problem; // none: it parses
};

class BackupHeaderTable : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(BackupHeaderTable, ParsesOrRefusesWithTheRightProblem) {
    const HeaderRow& row = GetParam();
    if (!row.problem) {
        EXPECT_NO_THROW(BackupHeader::parse(row.bytes()));
        return;
    }
    try {
        BackupHeader::parse(row.bytes());
        // Getting here means that parse took a header it had to refuse; without this line the test
        // would pass silently.
        ADD_FAILURE() << "parsed";
    } catch (const BackupRefused& e) {
        EXPECT_EQ(e.problem(), *row.problem) << e.what();
    }
}

// The header comes in by value, so the edit touches a copy and calls can be nested to change
// several fields.
Bytes edited(Bytes b, int at, char v) {
    b[at] = v;
    return b;
}

Bytes withField(Bytes b, int at, uint32_t v) {
    putBe32At(b, at, v);
    return b;
}

// A field out of range is notABackup, while a chunk count that disagrees with the total is
// damaged: 1,048,577 bytes in chunks of 1,048,576 need two, not one. Rows stand on both sides of
// several limits, such as memory 7 and 8 for one lane. The 17 lanes keep memory 65536, so it is
// the lane limit that refuses them. A code header may hold anything in the parameter fields. The
// row names become test names, so they can hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, BackupHeaderTable,
    ::testing::Values(
        HeaderRow{"ShortFile", [] { return codeHeaderBytes(0, 1048576, 1).left(101); },
                  BackupProblem::notABackup},
        HeaderRow{"WrongMagic", [] { return edited(codeHeaderBytes(0, 1048576, 1), 0, 'X'); },
                  BackupProblem::notABackup},
        HeaderRow{"MagicByteAbove127",
                  [] { return edited(codeHeaderBytes(0, 1048576, 1), 3, '\xc8'); },
                  BackupProblem::notABackup},
        HeaderRow{"Version2", [] { return edited(codeHeaderBytes(0, 1048576, 1), 8, 2); },
                  BackupProblem::notABackup},
        HeaderRow{"KdfId3", [] { return edited(codeHeaderBytes(0, 1048576, 1), 9, 3); },
                  BackupProblem::notABackup},
        HeaderRow{"PasswordDefaults", passwordHeaderBytes, std::nullopt},
        HeaderRow{"Password17Lanes", [] { return withField(passwordHeaderBytes(), 18, 17); },
                  BackupProblem::notABackup},
        HeaderRow{"Password0Iterations", [] { return withField(passwordHeaderBytes(), 14, 0); },
                  BackupProblem::notABackup},
        HeaderRow{"Password17Iterations", [] { return withField(passwordHeaderBytes(), 14, 17); },
                  BackupProblem::notABackup},
        HeaderRow{"PasswordMemory7With1Lane",
                  [] { return withField(passwordHeaderBytes(), 10, 7); },
                  BackupProblem::notABackup},
        HeaderRow{"PasswordMemory8With1Lane",
                  [] { return withField(passwordHeaderBytes(), 10, 8); }, std::nullopt},
        HeaderRow{"PasswordMemoryAbove1GiB",
                  [] { return withField(passwordHeaderBytes(), 10, 1048577); },
                  BackupProblem::notABackup},
        HeaderRow{"Password1GiB16Passes",
                  [] { return withField(withField(passwordHeaderBytes(), 10, 1048576), 14, 16); },
                  std::nullopt},
        HeaderRow{"CodeWithJunkParameterFields",
                  [] { return withField(codeHeaderBytes(0, 1048576, 1), 18, 999); }, std::nullopt},
        HeaderRow{"ChunkSize1023", [] { return codeHeaderBytes(0, 1023, 1); },
                  BackupProblem::notABackup},
        HeaderRow{"ChunkSize1024", [] { return codeHeaderBytes(5000, 1024, 5); }, std::nullopt},
        HeaderRow{"ChunkSizeAbove1MiB", [] { return codeHeaderBytes(0, 1048577, 1); },
                  BackupProblem::notABackup},
        HeaderRow{"TotalTopBitSet", [] { return codeHeaderBytes(uint64_t(1) << 63, 1048576, 1); },
                  BackupProblem::notABackup},
        HeaderRow{"CountNotFittingTotal", [] { return codeHeaderBytes(1048577, 1048576, 1); },
                  BackupProblem::damaged},
        HeaderRow{"CountZeroWithTotalZero", [] { return codeHeaderBytes(0, 1048576, 0); },
                  BackupProblem::damaged},
        // 2^52 chunks: no 32-bit count fits, and the check must not wrap.
        HeaderRow{"CountBeyond32Bits", [] { return codeHeaderBytes(uint64_t(1) << 62, 1024, 0); },
                  BackupProblem::damaged}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BackupHeaderShape, CountsLengthsAndAssociatedData) {
    // An empty plaintext still has one chunk, and an exact multiple of the chunk size gets no
    // extra one. With UINT64_MAX, rounding up by first adding size - 1 would wrap to a tiny count.
    EXPECT_EQ(BackupHeader::chunksFor(0, 1048576), 1u);
    EXPECT_EQ(BackupHeader::chunksFor(1048576, 1048576), 1u);
    EXPECT_EQ(BackupHeader::chunksFor(1048577, 1048576), 2u);
    EXPECT_EQ(BackupHeader::chunksFor(UINT64_MAX, 1024), (UINT64_MAX >> 10) + 1);

    // 2,500 bytes make two chunks of 1,024 and a last one of 452. Each has a 16-byte tag, so the
    // file is 102 + 2500 + 48 = 2,650 bytes long.
    const BackupHeader h = BackupHeader::parse(codeHeaderBytes(2500, 1024, 3));
    EXPECT_EQ(h.fileLength(), 102u + 2500u + 48u);
    EXPECT_EQ(h.chunkPlainLength(0), 1024u);
    EXPECT_EQ(h.chunkPlainLength(2), 452u);
    const Bytes aad1 = h.chunkAad(1), aad2 = h.chunkAad(2);
    ASSERT_EQ(aad1.size(), 107);
    EXPECT_EQ(aad1.left(102), h.raw);
    // The associated data is the raw header, the chunk index in four big-endian bytes and a last
    // byte that is 1 for the final chunk only. This ties a chunk to its file, its place and the
    // end of the file.
    EXPECT_EQ(aad1.mid(102), Bytes::fromHex("0000000100"));
    EXPECT_EQ(aad2.mid(102), Bytes::fromHex("0000000201"));
    EXPECT_STREQ(BackupRefused(BackupProblem::wrongKey).what(), "BackupRefused(wrongKey)");
}

TEST(BackupHeaderShape, ReadHeaderOfShortFileIsNotABackup) {
    kit::TempDir dir;
    // 101 bytes is one short of a header, so the file must be refused for its length before any
    // field is used.
    dir.write("short", fixture("empty-code.varnokbackup").left(101));
    try {
        readBackupHeader(dir.path("short"));
        ADD_FAILURE() << "parsed";
    } catch (const BackupRefused& e) {
        EXPECT_EQ(e.problem(), BackupProblem::notABackup);
    }
}

class BackupFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        VARNOK_SKIP_WITHOUT_MLS_LIBRARY();
        nativetest::startHere();
    }

    static BackupKey codeKey() { return keyFromCode(backuptest::fixtureCode()); }

    // The counting salt replaces the random one, so the same key, parts and saltFirst give the
    // same file, byte for byte. Tests that compare whole files depend on this.
    uint64_t write(const QString& path, QList<BackupPart> parts, int saltFirst = 0) {
        return kit::await(writeBackup(codeKey(), path, std::move(parts), {},
                                      backuptest::countingSalt(saltFirst)));
    }

    // The problem `open` then `verify` report, or none.
    std::optional<BackupProblem> problemOf(const QString& path, const BackupKey& key) {
        try {
            const OpenedBackup b = kit::await(OpenedBackup::open(path, key));
            // Open alone does not look into the chunks; verify goes through them, so a changed
            // chunk is reported only here.
            kit::await(b.verify());
            return std::nullopt;
        } catch (const BackupRefused& e) {
            return e.problem();
        }
    }

    kit::TempDir dir;
};

TEST_F(BackupFileTest, WriterReproducesTheEmptyCodeFixture) {
    const uint64_t length = write(dir.path("out"), {});
    // Even with no parts the writer seals one empty chunk: 102 header bytes and a 16-byte tag.
    EXPECT_EQ(length, 118u);
    const Bytes expected = fixture("empty-code.varnokbackup");
    ASSERT_EQ(expected.size(), 118);
    EXPECT_EQ(dir.read("out"), expected);
}

TEST_F(BackupFileTest, WriterReproducesTheGeneratorsTwoChunkFile) {
    // The generator needs a Python package that may not be installed; its absence skips the test
    // instead of failing it.
    if (!backuptest::pythonHasCryptography())
        GTEST_SKIP() << "python3-cryptography not available";
    const QString theirs = dir.path("theirs");
    const std::string cmd = "python3 '" + backuptest::scriptPath().toStdString() + "' --big '" +
                            theirs.toStdString() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // One byte more than a full chunk, so the file has two chunks and two tags. The pattern
    // repeats every 251 bytes, which does not divide the chunk size, so the second chunk does not
    // start like the first.
    Bytes plain(1048577, '\0');
    for (int i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>(i % 251);
    // Split across parts so the chunk boundary falls inside one.
    EXPECT_EQ(write(dir.path("ours"),
                    {BackupPart::bytes(plain.left(1000)), BackupPart::bytes(plain.mid(1000))}, 64),
              102u + 1048577u + 32u);
    // Equality needs the same salt on both sides, which is why the write above starts its counting
    // salt at 64, as the generator does for this file.
    EXPECT_EQ(dir.read("ours"), dir.read("theirs"));
}

TEST_F(BackupFileTest, GeneratorStillMakesTheCommittedFixtures) {
    if (!backuptest::pythonHasCryptography())
        GTEST_SKIP() << "python3-cryptography not available";
    const std::string cmd = "python3 '" + backuptest::scriptPath().toStdString() + "' --check '" +
                            fixturePath("").toStdString() + "' >/dev/null";
    // The exit status alone carries the result; the script's normal output is dropped and its
    // error output stays visible.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(BackupFileTest, ReaderOpensBothFixtures) {
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    const OpenedBackup empty =
        kit::await(OpenedBackup::open(fixturePath("empty-code.varnokbackup"), codeKey()));
    EXPECT_EQ(kit::await(backuptest::readAllChunks(
                  empty, [&](uint64_t d, uint64_t t) { seen.emplace_back(d, t); })),
              Bytes());
    // Progress is reported once per chunk as bytes done and bytes in all, so an empty backup still
    // reports once, with zero of zero.
    EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}));

    // Chunks of 1,024 bytes: the reader takes any size the header allows.
    seen.clear();
    const OpenedBackup small = kit::await(OpenedBackup::open(
        fixturePath("small-password.varnokbackup"), backuptest::fixturePasswordKey()));
    EXPECT_EQ(small.header().chunkSize, 1024u);
    EXPECT_EQ(small.header().params.kdf, BackupKdf::password);
    EXPECT_EQ(small.header().params.salt, Bytes("somesaltsomesalt"));
    const Bytes plain = fixture("small-password.plain");
    EXPECT_EQ(kit::await(backuptest::readAllChunks(
                  small, [&](uint64_t d, uint64_t t) { seen.emplace_back(d, t); })),
              plain);
    ASSERT_EQ(seen.size(), small.header().chunkCount);
    // The first report comes after one chunk of 1,024 bytes and the last one must reach the total
    // exactly, although the last chunk is shorter.
    EXPECT_EQ(seen.front(), std::make_pair(uint64_t(1024), uint64_t(plain.size())));
    EXPECT_EQ(seen.back(), std::make_pair(uint64_t(plain.size()), uint64_t(plain.size())));
}

TEST_F(BackupFileTest, ChunkBoundariesRoundTrip) {
    struct Row {
        qsizetype size;
        uint32_t chunks;
    };
    // The sizes lie around the chunk boundary. A full chunk of 1,048,576 bytes must not be
    // followed by an empty one, and one byte more starts a second: 102 + 1048577 + 32 = 1,048,711
    // bytes.
    for (const Row row : {Row{0, 1}, Row{1, 1}, Row{1048576, 1}, Row{1048577, 2}}) {
        SCOPED_TRACE(row.size);
        const Bytes plain(row.size, 'p');
        EXPECT_EQ(write(dir.path("f"), {BackupPart::bytes(plain)}),
                  102u + uint64_t(row.size) + 16u * row.chunks);
        const OpenedBackup b = kit::await(OpenedBackup::open(dir.path("f"), codeKey()));
        EXPECT_EQ(b.header().chunkCount, row.chunks);
        EXPECT_EQ(kit::await(backuptest::readAllChunks(b)), plain);
    }
}

// Whole chunks are sealed from the part where they lie and the reader reuses its buffers, so
// a seal from the wrong place or a piece overwritten while the caller still holds it shows as
// different bytes. Every byte differs from its neighbours for that.
TEST_F(BackupFileTest, PiecesKeepTheirBytesWhetherSealedInPlaceOrBuffered) {
    Bytes plain(3 * 1048576 + 7, Qt::Uninitialized);
    // Multiplying by 131 alone would repeat at each chunk, since 131 * 1048576 is a multiple of
    // 256. Adding the chunk number sets the chunks apart: byte 0 is 0 and byte 1,048,576 is 1.
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>((i * 131 + i / 1048576) & 0xff);
    struct Row {
        const char* name;
        QList<qsizetype> cuts; // part boundaries
    };
    // A cut at 100 makes each full chunk straddle two parts or start at an odd place in the
    // second. In the last row chunks 0 and 1 lie whole in their parts, while chunk 2 takes three
    // bytes from the second part and the rest from the third.
    const Row rows[] = {
        {"one part: chunks in place, the last buffered", {}},
        {"a short part first: every chunk buffered", {100}},
        {"a part ending on a chunk boundary", {1048576, 2 * 1048576 + 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QList<BackupPart> parts;
        qsizetype at = 0;
        // Cuts are offsets into the whole plaintext, so each part runs from the previous cut to
        // this one and the remainder is added after the loop.
        for (const qsizetype cut : row.cuts) {
            parts << BackupPart::bytes(plain.mid(at, cut - at));
            at = cut;
        }
        parts << BackupPart::bytes(plain.mid(at));
        write(dir.path("f"), parts);
        const OpenedBackup b = kit::await(OpenedBackup::open(dir.path("f"), codeKey()));
        auto reader = b.chunks();
        // All pieces are kept until the end and compared only then. Comparing each one as it comes
        // would miss a buffer that the reader reuses too early.
        QList<Bytes> held;
        while (auto piece = kit::await(reader->next()))
            held << *piece;
        ASSERT_EQ(held.size(), 4);
        EXPECT_EQ(held.join(), plain);
    }
}

// Odd chunks seal after a long wait and even ones after a short one, so chunk 2's seal ends
// before chunk 1's, and chunk 1 reads its plaintext only while the writer fills the next one.
class LateCipher : public ChunkCipher {
public:
    NativeChunkCipher inner;
    // The arguments are held by value because the body goes on after the sleep, when references to
    // the caller's objects might no longer be valid.
    QCoro::Task<Bytes> seal(Bytes key, int64_t index, Bytes ad, Bytes plain) const override {
        auto waiting = QCoro::sleepFor(std::chrono::milliseconds(index % 2 != 0 ? 8 : 1));
        co_await std::move(waiting);
        auto sealing = inner.seal(std::move(key), index, std::move(ad), std::move(plain));
        Bytes sealed = co_await std::move(sealing);
        co_return sealed;
    }
    // Opening is not delayed; the inner task is passed on as it is.
    QCoro::Task<Bytes> open(Bytes key, int64_t index, Bytes ad, Bytes sealed) const override {
        return inner.open(std::move(key), index, std::move(ad), std::move(sealed));
    }
};

// The writer starts the next seal before it writes the chunk before: the file must still be
// in chunk order, with each chunk's own bytes, whether it came from a part or the buffer.
TEST_F(BackupFileTest, SealsThatEndOutOfOrderGiveTheSameFile) {
    Bytes plain(3 * 1048576 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>((i * 131 + i / 1048576) & 0xff);
    // One part gives chunks in place; parts of 100,000 bytes make every chunk in the buffer.
    for (const qsizetype step : {plain.size(), qsizetype(100'000)}) {
        SCOPED_TRACE(step);
        QList<BackupPart> parts;
        for (qsizetype at = 0; at < plain.size(); at += step)
            parts << BackupPart::bytes(plain.mid(at, step));
        write(dir.path("native"), parts);
        // A fresh counting salt from 0 matches the one used by write above. With another salt the
        // two files would differ whatever the order of the seals.
        kit::await(writeBackup(codeKey(), dir.path("late"), parts, std::make_shared<LateCipher>(),
                               backuptest::countingSalt(0)));
        // Compared whole, not printed: a difference in megabytes says nothing more.
        EXPECT_TRUE(dir.read("late") == dir.read("native"));
    }
}

TEST_F(BackupFileTest, SamePlaintextTwiceGivesDifferentFiles) {
    const BackupKey key = codeKey();
    // No salt source is passed here, so the writer uses its own and the two files must not share a
    // salt.
    kit::await(writeBackup(key, dir.path("a"), {BackupPart::bytes("same")}));
    kit::await(writeBackup(key, dir.path("b"), {BackupPart::bytes("same")}));
    EXPECT_NE(dir.read("a"), dir.read("b"));
    // Bytes 38 to 69 are the file salt. Checking them alone shows that the difference starts there
    // and is not just a different tag.
    EXPECT_NE(dir.read("a").mid(38, 32), dir.read("b").mid(38, 32));
}

// Where a reader stops: the problem and how many chunks it handed out before; -1 when `open`
// already refused.
struct Refusal {
    std::optional<BackupProblem> problem;
    int handedOut = -1;
    bool operator==(const Refusal&) const = default;
};

// GoogleTest finds this by its name and argument type and prints it when a comparison fails, for
// example "damaged after 2".
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << (r.problem ? backupProblemName(*r.problem) : "none") << " after " << r.handedOut;
}

// The chunks are read ahead of the caller, so each row also says at which chunk the reader
// stops: a chunk read ahead must not fail, or be handed out, before its turn. Some changes are
// made after `open`, as a file changed while it is being read.
TEST_F(BackupFileTest, MutationsWithTheRightKeyAreNamedApart) {
    const Bytes good = fixture("small-password.varnokbackup");
    ASSERT_FALSE(good.isEmpty());
    // A full chunk takes 1,024 bytes and its 16-byte tag, so chunk 2 starts at 102 + 2 * 1040 =
    // 2182. The last chunk is shorter, so swapped must be used only on full ones.
    const int sealedChunk = 1024 + 16;
    const auto chunkAt = [](int i) { return 102 + i * sealedChunk; };
    const auto swapped = [&](Bytes b, int i, int j) {
        // Both chunks are copied out before either is replaced; otherwise the second replacement
        // would write back what the first had just put there.
        const Bytes ci = b.mid(chunkAt(i), sealedChunk), cj = b.mid(chunkAt(j), sealedChunk);
        b.replace(chunkAt(i), sealedChunk, cj);
        b.replace(chunkAt(j), sealedChunk, ci);
        return b;
    };
    const auto flipped = [](Bytes b, int at) { return edited(b, at, char(b[at] ^ 0x04)); };
    struct Row {
        const char* name;
        std::function<Bytes(Bytes)> change;
        bool wrongKeyUsed;
        bool afterOpen;
        Refusal refusal;
    };
    // Offset 50 is in the file salt and 90 in the header tag. Either change breaks the tag check,
    // which looks the same as a wrong key. That check comes before the length check, so a cut file
    // with a wrong key is still wrongKey. Offset 700 is in chunk 0. Swapped chunks fail at the
    // first one out of place, because the index is part of what is authenticated. Bytes cut or
    // added after open are noticed at the last chunk, before it is handed out.
    const std::vector<Row> rows = {
        {"unchanged", [](Bytes b) { return b; }, false, false, {std::nullopt, 4}},
        {"file salt bit",
         [](Bytes b) { return edited(b, 50, char(b[50] ^ 0x01)); },
         false,
         false,
         {BackupProblem::wrongKey}},
        {"header tag bit",
         [](Bytes b) { return edited(b, 90, char(b[90] ^ 0x80)); },
         false,
         false,
         {BackupProblem::wrongKey}},
        {"byte appended",
         [](Bytes b) { return b + Bytes(1, '\0'); },
         false,
         false,
         {BackupProblem::damaged}},
        {"byte cut", [](Bytes b) { return b.chopped(1); }, false, false, {BackupProblem::damaged}},
        {"chunks 0 and 1 swapped",
         [&](Bytes b) { return swapped(b, 0, 1); },
         false,
         false,
         {BackupProblem::damaged, 0}},
        {"chunks 1 and 2 swapped",
         [&](Bytes b) { return swapped(b, 1, 2); },
         false,
         false,
         {BackupProblem::damaged, 1}},
        {"chunk bit",
         [&](Bytes b) { return flipped(b, 700); },
         false,
         false,
         {BackupProblem::damaged, 0}},
        {"chunk 2 bit",
         [&](Bytes b) { return flipped(b, chunkAt(2) + 5); },
         false,
         false,
         {BackupProblem::damaged, 2}},
        {"last chunk's tag bit",
         [&](Bytes b) { return flipped(b, int(b.size()) - 1); },
         false,
         false,
         {BackupProblem::damaged, 3}},
        {"cut inside chunk 2, wrong key",
         [&](Bytes b) { return b.left(chunkAt(2) + 9); },
         true,
         false,
         {BackupProblem::wrongKey}},
        {"cut inside chunk 2 after open",
         [&](Bytes b) { return b.left(chunkAt(2) + 9); },
         false,
         true,
         {BackupProblem::damaged, 2}},
        {"last byte cut after open",
         [](Bytes b) { return b.chopped(1); },
         false,
         true,
         {BackupProblem::damaged, 3}},
        {"byte appended after open",
         [](Bytes b) { return b + Bytes(1, '\0'); },
         false,
         true,
         {BackupProblem::damaged, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const BackupKey key = row.wrongKeyUsed ? codeKey() : backuptest::fixturePasswordKey();
        // Rows that change the file after open start from the good bytes, so that open accepts
        // them and the change meets a reader that already knows the header.
        dir.write("m", row.afterOpen ? good : row.change(good));
        Refusal seen;
        try {
            const OpenedBackup b = kit::await(OpenedBackup::open(dir.path("m"), key));
            if (row.afterOpen)
                dir.write("m", row.change(good));
            // Open has accepted the file, so the count moves from -1 to 0; a refusal from here on
            // belongs to a chunk.
            seen.handedOut = 0;
            auto reader = b.chunks();
            while (kit::await(reader->next()))
                ++seen.handedOut;
        } catch (const BackupRefused& e) {
            seen.problem = e.problem();
        }
        EXPECT_EQ(seen, row.refusal);
        if (!row.afterOpen) // verify stops for the same reason
            EXPECT_EQ(problemOf(dir.path("m"), key), row.refusal.problem);
    }
}

// A part whose stream gives `actual` bytes while it declares `declared`.
BackupPart lyingPart(uint64_t declared, qsizetype actual) {
    BackupPart p = BackupPart::bytes(Bytes(actual, 'x'));
    // BackupPart::bytes sets the true length, so it is replaced afterwards and the stream still
    // gives all its bytes.
    p.length = declared;
    return p;
}

TEST_F(BackupFileTest, PartsThatLieAboutTheirLengthFailTheWriter) {
    struct Row {
        const char* name;
        QList<BackupPart> parts;
        const char* text;
    };
    // One byte too many and one too few have different messages. In "shrank" an honest part comes
    // first, so the check has to work per part and not only on the sum of lengths.
    const std::vector<Row> rows = {
        {"grew", {lyingPart(10, 11)}, "backup part grew while being written"},
        {"shrank",
         {BackupPart::bytes("ok"), lyingPart(10, 9)},
         "backup part changed while being written"},
        {"file cut since planning",
         {BackupPart::file(dir.path("missing-half"), 100)},
         "backup part changed while being written"},
    };
    // Only 50 of the 100 declared bytes exist. The file is made after the part that names it, but
    // before writeBackup reads it.
    dir.write("missing-half", Bytes(50, 'h'));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            kit::await(writeBackup(codeKey(), dir.path("w"), row.parts));
            ADD_FAILURE() << "written";
        } catch (const BackupWriteError& e) {
            EXPECT_STREQ(e.what(), row.text);
        }
        // The file was closed: it can be replaced at once.
        EXPECT_TRUE(QFile::remove(dir.path("w")));
    }
}

TEST_F(BackupFileTest, CancelStopsDecryptionAndClosesTheFile) {
    auto cipher = std::make_shared<backuptest::CountingCipher>();
    const OpenedBackup b = kit::await(OpenedBackup::open(fixturePath("small-password.varnokbackup"),
                                                         backuptest::fixturePasswordKey(), cipher));
    // The counter starts at one because open has already checked the header tag through the same
    // cipher; the later counts include it.
    EXPECT_EQ(cipher->opens, 1); // the header tag
    auto reader = b.chunks();
    ASSERT_TRUE(kit::await(reader->next()).has_value());
    EXPECT_TRUE(reader->isOpen());
    // The chunk handed out and those read ahead of it.
    EXPECT_EQ(cipher->opens, 2 + BackupChunks::kOpensAhead);
    // A cancelled reader closes its file at once. A later next gives the normal end of the stream
    // instead of an error, and the unchanged count below shows that no further open was started.
    reader->cancel();
    EXPECT_FALSE(reader->isOpen());
    EXPECT_FALSE(kit::await(reader->next()).has_value());
    EXPECT_EQ(cipher->opens, 2 + BackupChunks::kOpensAhead);
}

// Opens a chunk only once the test lets it, and notes which opens started and ended.
class GatedCipher : public ChunkCipher {
public:
    NativeChunkCipher inner;
    // The cipher's methods are const, so the gate and the two logs must be mutable to be used from
    // them.
    mutable std::set<int64_t> allowed;
    mutable QList<int64_t> started, ended;
    QCoro::Task<Bytes> seal(Bytes key, int64_t index, Bytes ad, Bytes plain) const override {
        return inner.seal(std::move(key), index, std::move(ad), std::move(plain));
    }
    QCoro::Task<Bytes> open(Bytes key, int64_t index, Bytes ad, Bytes sealed) const override {
        // The header tag has a negative index and passes without waiting or being logged;
        // otherwise OpenedBackup::open would hang before a test could let any chunk through.
        if (index < 0) // the header tag
            return inner.open(std::move(key), index, std::move(ad), std::move(sealed));
        return gatedOpen(std::move(key), index, std::move(ad), std::move(sealed));
    }
    int running() const { return int(started.size() - ended.size()); }

private:
    QCoro::Task<Bytes> gatedOpen(Bytes key, int64_t index, Bytes ad, Bytes sealed) const {
        // Logged before the wait, so an open held at the gate counts as started and running.
        started << index;
        while (!allowed.contains(index)) {
            auto waiting = QCoro::sleepFor(std::chrono::milliseconds(1));
            co_await std::move(waiting);
        }
        auto opening = inner.open(std::move(key), index, std::move(ad), std::move(sealed));
        Bytes plain = co_await std::move(opening);
        // Reached only when the inner open succeeded; one that throws stays in the count of
        // running opens.
        ended << index;
        co_return plain;
    }
};

// Reading ahead must neither hand out a chunk whose own open has not ended, nor out of order,
// and it keeps one open in flight: the next chunk's starts only once the one before has ended.
TEST_F(BackupFileTest, ReadAheadHandsOutOnlyOpenedChunksInOrderOneOpenAtATime) {
    auto cipher = std::make_shared<GatedCipher>();
    const OpenedBackup b = kit::await(OpenedBackup::open(fixturePath("small-password.varnokbackup"),
                                                         backuptest::fixturePasswordKey(), cipher));
    const Bytes plain = fixture("small-password.plain");
    auto reader = b.chunks();

    // The task is kept without being awaited. It starts running anyway, and the test can look at
    // it while chunk 0 is still held.
    auto first = reader->next();
    ASSERT_TRUE(kit::eventually([&] { return !cipher->started.isEmpty(); }));
    // Events are run once more so that an open of chunk 1 started too early would have the chance
    // to appear in the log.
    kit::spin();
    EXPECT_FALSE(first.isReady());
    EXPECT_EQ(cipher->started, (QList<int64_t>{0})) << "nothing more while chunk 0 is opened";

    cipher->allowed.insert(0);
    // The result comes only after the gate is opened for chunk 0. By then chunk 1's open has
    // started but waits at its own gate, so one is running.
    EXPECT_EQ(kit::await(std::move(first)), plain.left(1024));
    // Chunk 1 is opened while chunk 0 is handed out and used.
    EXPECT_EQ(cipher->started, (QList<int64_t>{0, 1}));
    EXPECT_EQ(cipher->running(), 1);

    auto second = reader->next();
    kit::spin();
    EXPECT_FALSE(second.isReady()) << "chunk 1's open has not ended";
    EXPECT_EQ(cipher->started, (QList<int64_t>{0, 1})) << "chunk 2 waits for chunk 1's open";
    // Letting chunk 1 through does two things: it completes the second read and lets chunk 2's
    // open start, which is then held in turn.
    cipher->allowed.insert(1);
    EXPECT_EQ(kit::await(std::move(second)), plain.mid(1024, 1024));
    EXPECT_EQ(cipher->started, (QList<int64_t>{0, 1, 2}));
    EXPECT_EQ(cipher->running(), 1);

    // Both remaining chunks are let through together, so the loop can drain the stream; the log
    // must still show them in order, with no index after 3.
    cipher->allowed.insert({2, 3});
    Bytes rest;
    while (auto piece = kit::await(reader->next()))
        rest += *piece;
    EXPECT_EQ(rest, plain.mid(2048));
    EXPECT_EQ(cipher->started, (QList<int64_t>{0, 1, 2, 3}));
}

TEST_F(BackupFileTest, FailedChunkClosesTheFileAndEndsTheStream) {
    Bytes bad = fixture("small-password.varnokbackup");
    // 102 + 1040 + 5 is the sixth byte of chunk 1, so chunk 0 stays good and the fault lies in the
    // chunk that is read ahead.
    bad[102 + 1040 + 5] = char(bad[102 + 1040 + 5] ^ 1);
    dir.write("bad", bad);
    const OpenedBackup b =
        kit::await(OpenedBackup::open(dir.path("bad"), backuptest::fixturePasswordKey()));
    auto reader = b.chunks();
    ASSERT_TRUE(kit::await(reader->next()).has_value());
    // The failure of the chunk read ahead is held back until its own turn. After it the file is
    // closed and the stream is at its end, so another next gives nothing instead of throwing
    // again.
    EXPECT_THROW(kit::await(reader->next()), BackupRefused);
    EXPECT_FALSE(reader->isOpen());
    EXPECT_FALSE(kit::await(reader->next()).has_value());
}

} // namespace

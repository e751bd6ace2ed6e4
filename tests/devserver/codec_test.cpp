// The server's own small codecs: strict base64, the CBOR reader, the command line, age bands.
#include "cbor.h"
#include "config.h"
#include "core.h"
#include "send_stage.h"
#include "util.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace devsrv;

// The url flag picks the decoder for each row: fromB64url takes the unpadded form and fromB64 the
// padded one. A text that is valid in one form must be refused by the other wherever padding or
// alphabet differ.
TEST(DevserverCodec, Base64DecodersAcceptOnlyTheCanonicalText) {
    struct Case {
        const char* text;
        bool url;
        bool ok;
    } cases[] = {
        {"aGk", true, true},        {"aGk=", true, false},  // url form carries no padding
        {"aGk=", false, true},      {"aGk", false, false},  // standard form needs it
        {"_-8", true, true},        {"_-8=", false, false}, // url alphabet is not standard
        {"/+8=", false, true},      {"/+8", true, false},
        {"aGl=", false, false}, // spare bits set
        {"aG k=", false, false},    {"", true, true},
        {"a", true, false},         {"aA==", false, true},
        {"aG==", false, false},     {"AAAA", false, true},
        {"====", false, false},     {"a===", false, false},
        {"aG=k", false, false},     {"=aGk", false, false},
        {"aGk=aGk=", false, false},
    };
    // Spare bits decide between "aA==" and "aG==". With two pads only the top two bits of the
    // second character count. A is 0, so nothing is left over, while G is 6, or 000110, and leaves
    // 0110 behind, which makes the text non-canonical.
    for (const Case& k : cases) {
        const QString t = QString::fromLatin1(k.text);
        EXPECT_EQ((k.url ? fromB64url(t) : fromB64(t)).has_value(), k.ok)
            << k.text << (k.url ? " url" : " std");
        // The url rows end here because reqB64 reads the standard padded form.
        if (k.url)
            continue;
        // A request field in standard form is read the same way, from the JSON text's bytes.
        const Json body = {{"f", k.text}};
        if (k.ok)
            EXPECT_EQ(reqB64(body, "f"), *fromB64(t)) << k.text;
        else
            EXPECT_THROW(reqB64(body, "f"), Fail) << k.text;
    }
    // A character outside ASCII after a valid start, a number in place of text and a missing field
    // all end in the same exception type, Fail.
    for (const Json& body : {Json{{"f", "aGk\u00e9"}}, Json{{"f", 7}}, Json::object()})
        EXPECT_THROW(reqB64(body, "f"), Fail) << body.dump();
    // Every length of every byte value comes back whole.
    QByteArray bytes;
    // The array is checked before it grows, so the lengths run from 0 to 69 and pass through all
    // three padding cases: none, one and two.
    for (int n = 0; n < 70; ++n) {
        const Json body = {{"f", bytes.toBase64().toStdString()}};
        EXPECT_EQ(reqB64(body, "f"), bytes) << n;
        // The sum is cut to one byte: 255, then 36 (292 - 256), then 73. Since 37 is odd it shares
        // no factor with 256, so no value repeats within the 70 rounds.
        bytes += static_cast<char>(n * 37 + 255);
    }
    // The length is given because the data holds a zero byte, where a plain C string would end.
    // The text starts with "//" in the standard alphabet and "__" in the url one, so a mixed-up
    // alphabet shows.
    const QByteArray raw("\xff\xfe\x00\x01", 4);
    EXPECT_EQ(fromB64url(devsrv::b64url(raw)), raw);
    EXPECT_EQ(fromB64(devsrv::b64(raw)), raw);
}

// Both readers get the same bytes and their results are first reduced to one of four words: none,
// throws, refused or object. Only when both give an object are the contents compared.
TEST(DevserverCodec, RequestBodiesReadAsTheFullParserReadsThem) {
    // Flat bodies take a shorter way than the full parser; every body must come out as the full
    // parser gives it, down to the kind of each number, or fail the same way.
    const char* const bodies[] = {
        R"({"client_message_id":"m-1","kind":"application","epoch":0,"ciphertext":"eHg="})",
        " \r\n\t{ \"a\" : \"b\" , \"n\" : 12 }\n ",
        "{}",
        R"({"neg":-5,"zero":0,"minus_zero":-0,"big":999999999999999999})",
        R"({"huge":18446744073709551615,"over":18446744073709551616})",
        R"({"lead":012})",
        R"({"f":1.5,"e":1e3})",
        R"({"esc":"a\"b\\c\u00e9"})",
        "{\"utf8\":\"\xc3\xa9\"}",
        "{\"bad_utf8\":\"\xc3\"}",
        R"({"dup":1,"dup":2})",
        R"({"t":true,"f":false,"z":null})",
        R"({"list":["a"],"obj":{"x":1}})",
        R"({"a":"b",})",
        R"({"a" "b"})",
        R"({"a":"b"} x)",
        R"({"a":"b")",
        R"({"a":)",
        R"({"a":-})",
        R"(["a"])",
        R"("text")",
        "",
        "   ",
        "{\"ctl\":\"a\tb\"}",
    };
    // Blank input is sorted out before parsing, because the full parser throws on it while the
    // expected outcome is "none". Valid JSON that is no object, such as ["a"], counts as
    // "refused", not as a syntax error.
    const auto reference = [](const QByteArray& raw, Json* out) -> std::string {
        if (raw.trimmed().isEmpty())
            return "none";
        try {
            *out = Json::parse(raw.constData(), raw.constData() + raw.size());
        } catch (const Json::exception&) {
            return "throws";
        }
        return out->is_object() ? "object" : "refused";
    };
    const auto read = [](const QByteArray& raw, Json* out) -> std::string {
        try {
            // A true result is a refusal, whereas broken syntax must leave readJsonBody as a
            // Json::exception. If neither happens and out is still no object, the body counts as
            // absent.
            if (readJsonBody(raw, out))
                return "refused";
        } catch (const Json::exception&) {
            return "throws";
        }
        return out->is_object() ? "object" : "none";
    };
    for (const char* b : bodies) {
        const QByteArray raw(b);
        Json want, got; // null until a body is read into them
        const std::string expected = reference(raw, &want);
        ASSERT_EQ(read(raw, &got), expected) << b;
        if (expected != "object")
            continue;
        EXPECT_EQ(got.dump(), want.dump()) << b;
        // The loop below tests only g against its end, so the sizes must match before both
        // iterators move together.
        ASSERT_EQ(got.size(), want.size()) << b;
        for (auto g = got.begin(), w = want.begin(); g != got.end(); ++g, ++w) {
            EXPECT_EQ(g.key(), w.key()) << b;
            // Equal text does not prove equal kinds: 0 and -0 are both written as 0, but the
            // parser stores the first as unsigned and the second as signed. Likewise
            // 18446744073709551616 is one past the unsigned 64-bit range and becomes a float.
            EXPECT_EQ(g->type(), w->type()) << b << " " << g.key();
        }
    }
}

TEST(DevserverCodec, AnswersAreWrittenAsTheFullWriterWritesThem) {
    // Flat answers take a shorter way than dump(); every answer must come out byte for byte as
    // dump() writes it.
    const Json bodies[] = {
        Json::object(),
        {{"message_id", "3f2a-01"}, {"seq", 42}, {"epoch", 0}},
        {{"neg", -7}, {"min", INT64_MIN}, {"max", INT64_MAX}, {"umax", UINT64_MAX}},
        {{"t", true}, {"f", false}, {"z", nullptr}},
        {{"quote", "a\"b"}, {"back", "a\\b"}, {"tab", "a\tb"}, {"nl", "a\nb"}},
        {{"ctl", std::string("a\x01b")}, {"del", "a\x7f"}, {"utf8", "caf\u00e9"}},
        {{"k\"ey", 1}},
        {{"f", 1.5}},
        {{"list", {1, 2}}},
        {{"obj", {{"x", 1}}}},
        Json::array({1, "a"}),
        Json("text"),
        {{"error", "bad_request"}, {"field", "phone"}},
    };
    // The expected text is taken from dump() itself, so a new body only needs a row in the list
    // above. The rows mix flat objects with ones that hold a float, a list or an object, and with
    // bodies that are no object at all.
    for (const Json& b : bodies) {
        const Reply r = Reply::json(200, b);
        EXPECT_EQ(r.body.toStdString(), b.dump());
        EXPECT_EQ(r.contentType, "application/json");
    }
    // Text that is no UTF-8 fails as dump() fails.
    EXPECT_THROW(Reply::json(200, Json{{"bad", std::string("\xc3")}}), Json::exception);
}

TEST(DevserverCodec, IsoUtcWritesMillisecondsInUtc) {
    struct Case {
        qint64 ms;
        const char* text;
    };
    // The -1 row catches division that rounds toward zero: -1 / 86400000 is 0, which would leave
    // 1970-01-01 with a negative remainder instead of the last millisecond of 1969.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},  // leap day of a year divisible by 400
        {4107542399999, "2100-02-28T23:59:59.999Z"}, // 2100 is no leap year
        {4107542400000, "2100-03-01T00:00:00.000Z"},
        {1798761599123, "2026-12-31T23:59:59.123Z"},
        {253402300799999, "9999-12-31T23:59:59.999Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isoUtc(c.ms), QString::fromLatin1(c.text)) << c.ms;
    // Across the years in steps that are prime to days and hours: the same text as QDateTime.
    for (qint64 ms = -86400000LL * 366 * 3; ms < 86400000LL * 366 * 140; ms += 7919LL * 3600013) {
        // One step is 28508502947 ms, about 58 minutes short of 330 days, so both the date and the
        // time of day shift from sample to sample. The range runs from late 1966 into 2110 and so
        // crosses both the epoch and the missing leap day of 2100.
        const QString qt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
                               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                           QLatin1Char('Z');
        ASSERT_EQ(isoUtc(ms), qt) << ms;
    }
}

// Some refused rows are well-formed CBOR: the tag, the half float and the nested arrays. The
// reader takes a subset of the format, so these rows guard its limits, while the others guard
// against lengths and counts that the input does not hold.
TEST(DevserverCodec, CborReaderRefusesTruncatedDeepAndOversizedInput) {
    struct Case {
        QByteArray bytes;
        bool ok;
        const char* label;
    } cases[] = {
        {QByteArray::fromHex("a26366 6d74646e6f6e65 01 20"), false, "map cut short"},
        {QByteArray::fromHex("a101"), false, "key without value"},
        {QByteArray::fromHex("a1016161"), true, "map of one"},
        {QByteArray::fromHex("5b00000000ffffffff"), false, "byte string longer than input"},
        {QByteArray::fromHex("9bffffffffffffffff"), false, "array of 2^64 items"},
        {QByteArray::fromHex("818181818181818181818100"), false, "nested too deep"},
        {QByteArray::fromHex("c24100"), false, "tag"},
        {QByteArray::fromHex("f93c00"), false, "half float"},
        {QByteArray::fromHex("3903e7"), true, "negative 1000"},
        {QByteArray::fromHex("f5"), true, "true"},
        {QByteArray(), false, "empty"},
    };
    for (const Case& k : cases) {
        QByteArray b = k.bytes;
        // fromHex has already skipped the blanks in the hex text, so this acts on decoded bytes of
        // value 0x20. In the first row it removes the last byte, which leaves key 1 of a two-entry
        // map without a value; with that byte the map would be complete.
        b.replace(' ', QByteArray());
        qsizetype at = 0;
        EXPECT_EQ(readCbor(b, &at).has_value(), k.ok) << k.label;
    }
    qsizetype at = 0;
    // The head 0x39 announces a negative integer with a two-byte argument. 0x03e7 is 999 and CBOR
    // stores -1 - n, which gives -1000 and moves the offset by 3.
    auto n = readCbor(QByteArray::fromHex("3903e7"), &at);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->integer, -1000);
    EXPECT_EQ(at, 3);
    // The offset still holds 3 from the item before, and reading starts where it points.
    at = 0;
    // The bytes are a map of two: key 1 with the text "a" (61 61), then key -1 (20) with the value
    // 1. The final 02 lies outside the map.
    auto m = readCbor(QByteArray::fromHex("a2016161200102"), &at);
    ASSERT_TRUE(m);
    // An assertion that stops the test is needed here, as the next line dereferences the pointer.
    ASSERT_NE(m->get(1), nullptr);
    EXPECT_EQ(m->get(1)->text, QStringLiteral("a"));
    EXPECT_EQ(m->get(-1)->integer, 1);
    EXPECT_EQ(at, 6); // the trailing byte is not part of the item
}

TEST(DevserverCodec, CommandLineKeepsDefaultsAndRefusesMistakes) {
    QString error;
    auto d = parseArgs({}, &error);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->port, 0);
    EXPECT_EQ(d->bind, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(d->db, QStringLiteral(":memory:"));
    EXPECT_EQ(d->accessTtlS, 900);
    // The default is 4 GiB plus 64 KiB, so it does not fit in 32 bits.
    EXPECT_EQ(d->maxMediaBytes, 4294967296LL + 65536);
    EXPECT_TRUE(d->linking);
    EXPECT_TRUE(d->betaEmail);
    EXPECT_EQ(d->minimumAge(QStringLiteral("FR")), 13);

    // --demo stands alone, so the word after it must be read as the next option and not as its
    // value.
    auto c = parseArgs({"--countries", "US,DE", "--min-age", "DE=16,KR=14", "--linking", "off",
                        "--access-ttl", "60", "--demo", "--rp-id", "example.test"},
                       &error);
    ASSERT_TRUE(c) << error.toStdString();
    EXPECT_TRUE(c->countryAllowed(QStringLiteral("DE")));
    EXPECT_FALSE(c->countryAllowed(QStringLiteral("GB")));
    EXPECT_EQ(c->minimumAge(QStringLiteral("KR")), 14);
    EXPECT_FALSE(c->linking);
    EXPECT_TRUE(c->demo);
    EXPECT_EQ(c->accessTtlS, 60);

    // The mistakes are a port above 65535, an option without its value, a lifetime of zero, a
    // switch that is neither on nor off, an age without "=", a negative size, an unknown option
    // and an empty key.
    const QStringList bad[] = {{"--port", "70000"},   {"--port"},
                               {"--access-ttl", "0"}, {"--linking", "yes"},
                               {"--min-age", "DE"},   {"--max-media-bytes", "-1"},
                               {"--frobnicate", "1"}, {"--dev-key", ""}};
    for (const QStringList& args : bad)
        EXPECT_FALSE(parseArgs(args, &error)) << args.join(' ').toStdString();
}

// In June 2026 a birth month of 2010-06 gives 16 whole years, while 2010-07 gives 15 because July
// has not come yet. The day of the month plays no part.
TEST(DevserverCodec, AgeBandCountsWholeYearsFromTheFirstOfTheMonth) {
    const qint64 now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    struct Case {
        const char* birth;
        int age;
        const char* band;
    } cases[] = {
        {"2010-06", 16, "16_17"}, {"2010-07", 15, "13_15"}, {"2008-06", 18, "adult"},
        {"2008-07", 17, "16_17"}, {"2013-06", 13, "13_15"}, {"2013-07", 12, "13_15"},
    };
    for (const Case& k : cases) {
        // Starting from -1, which no row expects, shows an age that was never written.
        int age = -1;
        auto band = ageBand(QString::fromLatin1(k.birth), now, &age);
        ASSERT_TRUE(band) << k.birth;
        EXPECT_EQ(age, k.age) << k.birth;
        // The age of 12 still gets the band 13_15, so a minimum age has to be checked against the
        // number and not against the band.
        EXPECT_EQ(*band, QString::fromLatin1(k.band)) << k.birth;
    }
    int age = 0;
    // The row ending in a line feed matters if a pattern does the check: in QRegularExpression a
    // plain $ also matches just before a final line feed.
    for (const char* bad : {"2010-00", "2010-13", "2010-6", "2010-06\n", "x"})
        EXPECT_FALSE(ageBand(QString::fromLatin1(bad), now, &age)) << bad;
}

TEST(DevserverDb, KeptStatementIsNotResetUnderAReaderOfTheSameText) {
    // A statement is kept per SQL text. Running the same text while its rows are still read must
    // not reset the reader's statement, and repeats must not prepare again.
    Db db(QStringLiteral(":memory:"));
    db.run(QStringLiteral("CREATE TABLE t (n INTEGER)"));
    for (int i = 1; i <= 3; ++i)
        db.run(QStringLiteral("INSERT INTO t (n) VALUES (?)"), {i});
    const QString select = QStringLiteral("SELECT n FROM t WHERE n >= ? ORDER BY n");
    QList<int> outer, inner;
    {
        Rows rows = db.run(select, {1});
        while (rows.next()) {
            outer << rows.value(0).toInt();
            // This uses the very text the outer loop is still reading. Starting from 1, 2 and 3 in
            // turn it yields 1 2 3, then 2 3, then 3, which is the expected inner list; a reset of
            // the outer statement would disturb the outer one.
            Rows nested = db.run(select, {rows.value(0).toInt()});
            while (nested.next())
                inner << nested.value(0).toInt();
        }
    }
    EXPECT_EQ(outer, (QList<int>{1, 2, 3}));
    EXPECT_EQ(inner, (QList<int>{1, 2, 3, 2, 3, 3}));
    // The count is taken after both readers have gone out of scope, so the five calls below can
    // all use the kept statement and must leave the count unchanged.
    const qint64 prepared = db.prepares();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(db.scalar(select, {3}).toInt(), 3);
    EXPECT_EQ(db.prepares(), prepared);
    // A transaction that is dropped rolls back through the kept statements.
    {
        // Nothing commits tx, so its destructor undoes the insert of 4 and the count below stays
        // at 3.
        Db::Tx tx(db);
        db.run(QStringLiteral("INSERT INTO t (n) VALUES (?)"), {4});
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 3);
}

TEST(DevserverDb, InMemoryDatabasesAreEachTheirOwnAndRollBack) {
    // Two servers in one process must not see each other's rows, and nothing may land on disk.
    const QStringList before = QDir::current().entryList(QDir::Files);
    Db a(QStringLiteral(":memory:"));
    Db b(QStringLiteral(":memory:"));
    a.run(QStringLiteral("INSERT INTO accounts (id, country, birth_month, age_band, created_at) "
                         "VALUES ('x', 'US', '1990-01', 'adult', 0)"));
    EXPECT_EQ(a.scalar(QStringLiteral("SELECT COUNT(*) FROM accounts")).toInt(), 1);
    EXPECT_EQ(b.scalar(QStringLiteral("SELECT COUNT(*) FROM accounts")).toInt(), 0);
    {
        Db::Tx tx(a);
        a.run(QStringLiteral("DELETE FROM accounts"));
    } // not committed
    EXPECT_EQ(a.scalar(QStringLiteral("SELECT COUNT(*) FROM accounts")).toInt(), 1);
    EXPECT_EQ(QDir::current().entryList(QDir::Files), before);
}

TEST(DevserverJournal, KeepsTheNewestEntriesAndGoesOnCounting) {
    Core core;
    const size_t keep = Core::kJournalKeep;
    for (size_t i = 0; i < keep + 5; ++i)
        core.record(QStringLiteral("GET"), QStringLiteral("GET /v1/me"), 200, {});
    // Numbering starts at 1 and does not depend on how many entries are kept. After keep + 5
    // records the entries 1 to 5 are dropped, so the front is 6 and the back is keep + 5. The size
    // is asserted first because front() and back() need a journal that is not empty.
    ASSERT_EQ(core.journal.size(), keep);
    EXPECT_EQ(core.journal.front().seq, 6);
    EXPECT_EQ(core.journal.back().seq, static_cast<qint64>(keep + 5));
}

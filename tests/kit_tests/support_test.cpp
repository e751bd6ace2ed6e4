/*
 * Tests the helpers other tests build on: environment variables put back at the end of a scope, a
 * folder deleted with its object, a fake store of secure values, and the text GoogleTest prints
 * for Qt strings and bytes. Helpers bound to a scope live in inner blocks, so the checks after the
 * closing brace see what their destructors left. Store operations go through kit::await, which
 * gives their result or throws their error. The environment is shared by the whole process, so the
 * tests using kVar set its starting state themselves.
 */
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/printers.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <ctime>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>

using ::testing::ElementsAre;
using Op = kit::FakeSecureValues::Op;
using Call = kit::FakeSecureValues::Call;

namespace {

constexpr const char* kVar = "VARNOK_KIT_SCOPED_ENV_PROBE";

// Keeps unset apart from empty. qgetenv alone returns an empty array for both, and the two would
// compare equal.
std::optional<QByteArray> current(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

} // namespace

TEST(ScopedEnv, RestoresUnsetSetAndPresentButEmpty) {
    struct Row {
        const char* label;
        std::optional<QByteArray> before;
        std::optional<QByteArray> inside;
    } rows[] = {
        {"unset, then set", std::nullopt, QByteArray("1")},
        {"set, then changed", QByteArray("old"), QByteArray("new")},
        {"empty, then set", QByteArray(""), QByteArray("x")},
        {"set, then unset", QByteArray("old"), std::nullopt},
        {"empty, then unset", QByteArray(""), std::nullopt},
        {"unset, then empty", std::nullopt, QByteArray("")},
    };
    for (const auto& row : rows) {
        if (row.before)
            qputenv(kVar, *row.before);
        else
            qunsetenv(kVar);
        {
            // The optional lets the row choose between two constructors at run time while the
            // object still lives to the end of this block. For "set, then unset" the variable goes
            // from "old" to absent, and back to "old" once the block ends.
            std::optional<kit::ScopedEnv> env;
            if (row.inside)
                env.emplace(kVar, *row.inside);
            else
                env.emplace(kVar, kit::unset);
            EXPECT_EQ(current(kVar), row.inside) << row.label;
        }
        EXPECT_EQ(current(kVar), row.before) << row.label;
    }
    qunsetenv(kVar);
}

TEST(ScopedEnv, NestedScopesUnwindInReverse) {
    qunsetenv(kVar);
    {
        kit::ScopedEnv outer(kVar, "outer");
        {
            kit::ScopedEnv inner(kVar, "inner");
            EXPECT_EQ(qgetenv(kVar), "inner");
        }
        EXPECT_EQ(qgetenv(kVar), "outer");
    }
    // The outer scope found the variable unset, so it must remove it again; leaving it empty would
    // fail here.
    EXPECT_FALSE(qEnvironmentVariableIsSet(kVar));
}

TEST(ScopedEnv, TimeZoneIsReReadWhenSetAndWhenRestored) {
    // Noon UTC on a winter day: 13:00 in Stockholm, 12:00 in UTC.
    const time_t noon = 1767268800;
    // localtime_r need not read TZ again by itself, so the hour is right only if ScopedEnv makes
    // the C library do so, both on setting and on restoring.
    auto localHour = [&] {
        std::tm tm{};
        localtime_r(&noon, &tm);
        return tm.tm_hour;
    };
    kit::ScopedEnv utc("TZ", "UTC");
    ASSERT_EQ(localHour(), 12);
    {
        kit::ScopedEnv stockholm("TZ", "Europe/Stockholm");
        EXPECT_EQ(localHour(), 13);
    }
    // Would still be 13 if the destructor put TZ back without having the zone read again.
    EXPECT_EQ(localHour(), 12);
}

TEST(TempDir, WritesReadsAndListsTheTreeSorted) {
    kit::TempDir dir;
    dir.write("b.txt", "two");
    // The length is given because the data starts with a zero byte, at which the constructor would
    // otherwise stop. The write also has to create both parent folders.
    dir.write("a/nested/deep.bin", QByteArray("\0\1", 2));
    dir.write(".hidden", "");
    QDir().mkpath(dir.path("empty"));
    EXPECT_EQ(dir.read("b.txt"), "two");
    EXPECT_EQ(dir.read("a/nested/deep.bin"), QByteArray("\0\1", 2));
    // Folders end in a slash, and both hidden files and empty folders are listed. ".hidden" comes
    // first because a dot sorts before letters.
    EXPECT_THAT(dir.tree(),
                ElementsAre(".hidden", "a/", "a/nested/", "a/nested/deep.bin", "b.txt", "empty/"));
    dir.write("b.txt", "overwritten");
    EXPECT_EQ(dir.read("b.txt"), "overwritten");
}

TEST(TempDir, RefusesNamesOutsideTheFolderAndMissingFiles) {
    kit::TempDir dir;
    // "a/../../escape" begins inside the folder but climbs out: into a, back to the folder, then
    // above it. The empty name and "." are refused too, although path() without an argument
    // returns the folder itself.
    for (const char* name : {"", "/etc/passwd", "../escape", "a/../../escape", "."})
        EXPECT_THROW(dir.path(name), kit::Failure) << name;
    EXPECT_THROW(dir.read("missing"), kit::Failure);
    // The refused calls must not have left anything behind either.
    EXPECT_TRUE(dir.tree().isEmpty());
}

TEST(TempDir, FolderGoesAwayWithTheObject) {
    QString root;
    {
        kit::TempDir dir;
        dir.write("x", "1");
        root = dir.path();
        // Without this, a folder that was never created would pass the final check.
        ASSERT_TRUE(QFileInfo::exists(root));
    }
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST(FakeSecureValues, StoresAndRecordsEveryOperationInOrder) {
    kit::FakeSecureValues store;
    kit::await(store.write("session", "s1"));
    EXPECT_EQ(kit::await(store.read("session")), QString("s1"));
    // An absent key reads as no value, which differs from an empty string.
    EXPECT_EQ(kit::await(store.read("absent")), std::nullopt);
    kit::await(store.remove("absent")); // removing an absent key is no error
    kit::await(store.write("session", "s2"));
    kit::await(store.write("device", "d"));
    kit::await(store.remove("device"));
    // A call is recorded with its kind and key but not its value, and operations on absent keys
    // are recorded as well.
    EXPECT_THAT(store.calls(), ElementsAre(Call{Op::Write, "session"}, Call{Op::Read, "session"},
                                           Call{Op::Read, "absent"}, Call{Op::Remove, "absent"},
                                           Call{Op::Write, "session"}, Call{Op::Write, "device"},
                                           Call{Op::Remove, "device"}));
    EXPECT_EQ(store.dump(), (QMap<QString, QString>{{"session", "s2"}}));
}

TEST(FakeSecureValues, FailsTheNextOperationsOfOneKindOnly) {
    struct Row {
        kit::FakeSecureValues::FailWith kind;
        bool platform;
    } rows[] = {{kit::FakeSecureValues::FailWith::Platform, true},
                {kit::FakeSecureValues::FailWith::Other, false}};
    for (const auto& row : rows) {
        kit::FakeSecureValues store;
        store.seed("k", "old");
        // Arms the next two writes only, so of the three below the last one succeeds.
        store.failNext(Op::Write, 2, row.kind);
        // Reads are not affected by a write failure.
        EXPECT_EQ(kit::await(store.read("k")), QString("old"));
        for (int i = 0; i < 2; ++i) {
            try {
                kit::await(store.write("k", "new"));
                ADD_FAILURE() << "write " << i << " should have failed";
            } catch (const SecureValuesError& e) {
                EXPECT_EQ(e.isPlatform(), row.platform);
            }
        }
        // A failed write left the old value; the third write goes through.
        EXPECT_EQ(store.dump().value("k"), "old");
        kit::await(store.write("k", "new"));
        EXPECT_EQ(store.dump().value("k"), "new");
        // One read and three writes: failed operations are recorded too, while seed is not.
        EXPECT_THAT(store.calls(), ElementsAre(Call{Op::Read, "k"}, Call{Op::Write, "k"},
                                               Call{Op::Write, "k"}, Call{Op::Write, "k"}));
    }
}

TEST(FakeSecureValues, FailedReadAndRemoveLeaveTheValue) {
    kit::FakeSecureValues store;
    store.seed("k", "v");
    // Without a count a single operation fails, and each kind is armed separately. The second read
    // below therefore succeeds and shows that the failed remove kept the value.
    store.failNext(Op::Read);
    store.failNext(Op::Remove);
    EXPECT_THROW(kit::await(store.read("k")), SecureValuesError);
    EXPECT_THROW(kit::await(store.remove("k")), SecureValuesError);
    EXPECT_EQ(kit::await(store.read("k")), QString("v"));
    EXPECT_EQ(store.dump().value("k"), "v");
}

TEST(Printers, ShowQtStringsAsTextWithTheInvisibleSpelledOut) {
    struct Row {
        QString text;
        std::string printed;
    } rows[] = {
        {"plain", "\"plain\""},
        {"quote\" back\\ nl\n tab\t", "\"quote\\\" back\\\\ nl\\n tab\\t\""},
        {QString::fromUtf8("caf\xc3\xa9"), "\"caf\xc3\xa9\""},
        {QString::fromUtf8("\xf0\x9f\x98\x80"), "\"\xf0\x9f\x98\x80\""},
        {QString(QChar(0x00a0)) + "x" + QChar(0xfeff) + QChar(0x0085),
         "\"\\u{00A0}x\\u{FEFF}\\u{0085}\""},
        {QString(QChar(0xd83d)) + "a", "\"\\u{D83D}a\""},
        {QString(QChar(0x2028)) + QChar(0x3000), "\"\\u{2028}\\u{3000}\""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(::testing::PrintToString(row.text), row.printed);
}

TEST(Printers, ShowBytesWithHexEscapes) {
    // The length of 4 takes in the zero byte. Bytes that are not printable become two lower-case
    // hex digits, while the newline keeps its short form.
    EXPECT_EQ(::testing::PrintToString(QByteArray("a\0\xff\n", 4)), "b\"a\\x00\\xff\\n\"");
    EXPECT_EQ(::testing::PrintToString(QByteArray()), "b\"\"");
}

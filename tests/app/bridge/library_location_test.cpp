/*
 * Checks where the native library is looked for. Each case hands libraryCandidates() a mode, an
 * optional override, a working folder and a program folder, and compares the whole list, so the
 * order counts as much as the entries. Release mode gives the program folder alone; developer mode
 * tries further folders ahead of it. The last test reads the mode from the environment instead.
 */
#include "bridge/library_location.h"
#include "kit/scoped_env.h"
#include "platform/paths.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

const QString kFile = QStringLiteral("libquillmoor_mls.so");

// Uses native separators, so expected and returned paths compare equal as text on each platform.
QString in(const QString& folder) {
    return QDir::toNativeSeparators(folder + u'/' + kFile);
}

TEST(LibraryLocationTest, CandidatesByModeOverrideAndFolders) {
    using M = LibraryLoadMode;
    const QString cwd = "/work/tree";
    const QString program = "/opt/varnok/bin";
    const struct {
        const char* name;
        M mode;
        std::optional<QString> overrideDir;
        QStringList expected;
    } cases[] = {
        {"release ignores override and developer folder",
         M::release,
         QString("/tmp/evil"),
         {in(program)}},
        {"release without override", M::release, std::nullopt, {in(program)}},
        {"developer: override, then build/bin, then program",
         M::developer,
         QString("/lib/o"),
         {in("/lib/o"), in(cwd + "/build/bin"), in(program)}},
        {"developer without override",
         M::developer,
         std::nullopt,
         {in(cwd + "/build/bin"), in(program)}},
        {"developer with empty override",
         M::developer,
         QString(""),
         {in(cwd + "/build/bin"), in(program)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList got = libraryCandidates(c.mode, c.overrideDir, cwd, program, kFile);
        EXPECT_EQ(got, c.expected);
        for (const QString& path : got)
            EXPECT_TRUE(QDir::isAbsolutePath(path)) << path.toStdString();
    }
}

TEST(LibraryLocationTest, SameFolderTwiceIsTriedOnce) {
    const QStringList got =
        libraryCandidates(LibraryLoadMode::developer, QString("/p"), "/w", "/p", kFile);
    // "/p" is both override and program folder; it keeps its first place and is not repeated at
    // the end.
    EXPECT_EQ(got, (QStringList{in("/p"), in("/w/build/bin")}));
}

TEST(LibraryLocationTest, RelativeFoldersBecomeAbsolute) {
    const QStringList got =
        libraryCandidates(LibraryLoadMode::developer, QString("rel"), "/w", "/p", kFile);
    // "rel" is resolved against the process's own current folder, not against the "/w" passed in.
    EXPECT_EQ(got.front(), in(QDir::current().absoluteFilePath("rel")));
}

TEST(LibraryLocationTest, HarnessTurnsOnDeveloperMode) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "");
    EXPECT_EQ(currentLibraryLoadMode(), LibraryLoadMode::developer);
}

} // namespace

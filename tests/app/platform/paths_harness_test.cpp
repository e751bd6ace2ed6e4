/*
 * Checks how a path is built from a base and plain names, which file name a shared library gets on
 * this platform, and a switch read from the environment. In the path tests the base is tidied up,
 * while each name must be a single path component or joinPath() throws.
 */
#include "kit/printers.h"
#include "kit/scoped_env.h"
#include "platform/harness.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace {

TEST(JoinPath, JoinsPlainNamesUnderTheBase) {
    // The base "/data//slot0/./x/.." loses the double slash, the dot and the pair "x/..", leaving
    // "/data/slot0". So ".." may stand in a base though not as a name, while "..x" and "x.." are
    // ordinary names.
    struct Case {
        QString base;
        QStringList names;
        const char* joined;
    } cases[] = {
        {"/data/slot0", {"chats", "history.bin"}, "/data/slot0/chats/history.bin"},
        {"/data/slot0/", {"a"}, "/data/slot0/a"},
        {"/data//slot0/./x/..", {"a"}, "/data/slot0/a"},
        {"relative", {"a", "b"}, "relative/a/b"},
        {"/data", {".hidden", "a.b.c", "..x", "x.."}, "/data/.hidden/a.b.c/..x/x.."},
        {"/data", {QStringLiteral("\u00e5 space")}, "/data/\u00e5 space"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinPath(c.base, c.names), QString::fromUtf8(c.joined));
    EXPECT_EQ(joinPath("/data", "a", QStringLiteral("b")), "/data/a/b");
}

TEST(JoinPath, RefusesNamesThatLeaveTheBaseOrAreNoName) {
    // The zero character is added as a QChar because a C string would end at it.
    const QString refused[] = {
        "", ".", "..", "/etc", "a/b", "../x", "a\\b", "..\\x", QString("a") + QChar(0) + "b"};
    for (const QString& name : refused)
        EXPECT_THROW(joinPath("/data", {"ok", name}), InvalidPathPart) << name.toStdString();
}

TEST(SharedLibraryFileName, UsesThisPlatformsForm) {
#ifdef Q_OS_WIN
    EXPECT_EQ(sharedLibraryFileName("quillmoor_mls"), "quillmoor_mls.dll");
#else
    EXPECT_EQ(sharedLibraryFileName("quillmoor_mls"), "libquillmoor_mls.so");
#endif
}

// The flag is its presence, whatever the value, and it is read afresh each time.
TEST(CallsHere, FollowsThePresenceOfTheHarnessVariableOnEveryCall) {
    {
        kit::ScopedEnv env("VARNOK_TEST_HARNESS", kit::unset);
        EXPECT_FALSE(callsHere());
    }
    struct Case {
        const char* value;
    } present[] = {{""}, {"0"}, {"false"}, {"1"}};
    for (const auto& c : present) {
        kit::ScopedEnv env("VARNOK_TEST_HARNESS", c.value);
        EXPECT_TRUE(callsHere()) << '"' << c.value << '"';
    }
    // Unset again after the loop: an answer remembered from the calls above would still be true.
    kit::ScopedEnv env("VARNOK_TEST_HARNESS", kit::unset);
    EXPECT_FALSE(callsHere());
}

} // namespace

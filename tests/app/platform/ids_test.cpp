/*
 * Checks the generators of random bytes and identifiers for length, alphabet and distinctness. As
 * the output is random, the form of an identifier is tested over many draws, and the checks for
 * distinct values rest on a repeat being too improbable to meet.
 */
#include "kit/printers.h"
#include "platform/ids.h"
#include "platform/regex.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

// Compares with ASCII ranges because QChar's own letter and digit tests also accept characters
// outside ASCII. An empty string passes, so the caller checks the length first.
bool urlAlphabet(const QString& s) {
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
              u == '-' || u == '_'))
            return false;
    }
    return true;
}

TEST(SecureRandom, GivesTheRequestedLength) {
    for (const qsizetype n : {0, 1, 16, 32, 1000})
        EXPECT_EQ(secureRandom(n).size(), n);
    EXPECT_NE(secureRandom(32), secureRandom(32));
}

TEST(NewId, Is22UrlSafeCharactersWithoutPadding) {
    for (int i = 0; i < 1000; ++i) {
        const QString id = newId();
        ASSERT_EQ(id.size(), 22) << id.toStdString();
        ASSERT_TRUE(urlAlphabet(id)) << id.toStdString();
    }
}

TEST(UuidV4Lower, MatchesTheLowerCaseVersion4Pattern) {
    for (int i = 0; i < 1000; ++i) {
        const QString id = uuidV4Lower();
        ASSERT_TRUE(patterns::uuidV4Lower().matches(id)) << id.toStdString();
        ASSERT_TRUE(patterns::uuidLower().matches(id)) << id.toStdString();
    }
}

TEST(NewId, TenThousandDrawsAreDistinct) {
    // A set drops duplicates, so a single repeat would leave its size below 10000.
    QSet<QString> ids, uuids;
    for (int i = 0; i < 10000; ++i) {
        ids.insert(newId());
        uuids.insert(uuidV4Lower());
    }
    EXPECT_EQ(ids.size(), 10000);
    EXPECT_EQ(uuids.size(), 10000);
}

} // namespace

/*
 * Checks that a computer name made from a host name is trimmed, never empty and at most 64 UTF-16
 * units long. A table drives computerNameFrom with fixed hosts, and the real computerName() is
 * then held to the same limits.
 */
#include "platform/computer_name.h"

#include <gtest/gtest.h>

namespace {

const QString emoji = QString::fromUtf8("\U0001F600"); // two UTF-16 units

TEST(ComputerNameTest, TrimsFallsBackAndCutsTo64UnitsWithoutSplittingAPair) {
    const QString seventy(70, u'h');
    const struct {
        const char* what;
        QString host;
        QString name;
    } cases[] = {
        {"blank", "  ", "Windows PC"},
        {"empty", "", "Windows PC"},
        {"only wide spaces", QString::fromUtf8("\u00a0\u3000"), "Windows PC"},
        {"trimmed", " box ", "box"},
        {"plain", "box", "box"},
        {"exactly 64", QString(64, u'h'), QString(64, u'h')},
        {"too long", seventy, seventy.left(64)},
        {"trimmed before the cut", u' ' + seventy, seventy.left(64)},
        {"pair at units 63-64 fits", QString(62, u'x') + emoji + u'y', QString(62, u'x') + emoji},
        {"pair at units 64-65 drops whole", QString(63, u'x') + emoji, QString(63, u'x')},
        {"pair at units 65-66 is past the cut", QString(64, u'x') + emoji, QString(64, u'x')},
        {"pairs only", QString(emoji).repeated(40), QString(emoji).repeated(32)},
    };
    // The pairs-only row shows the unit count: 40 emoji are 80 units, and the cut at 64 keeps 32
    // of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = computerNameFrom(c.host);
        EXPECT_EQ(name, c.name);
        // A high surrogate in last place would mean that the cut had split a pair.
        EXPECT_FALSE(!name.isEmpty() && name.back().isHighSurrogate());
    }
    EXPECT_FALSE(computerName().isEmpty());
    EXPECT_LE(computerName().size(), 64);
}

} // namespace

/*
 * Checks percent-encoding for URLs and regular-expression matches that must cover the whole input.
 * Where a library default behaves differently, the test runs that default next to the helper to
 * show the difference. The whole-input rule is tried first through fullMatch with a plain
 * expression, then through Pattern objects, both made on the spot and taken from the shared set.
 */
#include "kit/printers.h"
#include "platform/regex.h"
#include "platform/url.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

TEST(PercentEncoding, EncodesLikeEncodeUriComponent) {
    struct Case {
        QString in;
        const char* component;
        // Differs from the component form just in the space, written as +. A real plus sign
        // becomes %2B in both, so "a b+c" gives a+b%2Bc and the two stay distinct.
        const char* query;
    } cases[] = {
        {"a/b c?#%", "a%2Fb%20c%3F%23%25", "a%2Fb+c%3F%23%25"},
        {"!'()*", "!'()*", "!'()*"},
        {"-_.~", "-_.~", "-_.~"},
        {"AZaz09", "AZaz09", "AZaz09"},
        {QStringLiteral("\u00e9"), "%C3%A9", "%C3%A9"},
        {QStringLiteral("\U0001F600"), "%F0%9F%98%80", "%F0%9F%98%80"},
        {"a b+c", "a%20b%2Bc", "a+b%2Bc"},
        {"&=:;,@$", "%26%3D%3A%3B%2C%40%24", "%26%3D%3A%3B%2C%40%24"},
        {QString(QChar(0xD83D)) + "x", "%EF%BF%BDx", "%EF%BF%BDx"}, // lone surrogate as U+FFFD
        {QString(QChar(0xDE00)), "%EF%BF%BD", "%EF%BF%BD"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeComponent(c.in), QLatin1String(c.component)) << c.in.toStdString();
        EXPECT_EQ(encodeQueryComponent(c.in), QLatin1String(c.query)) << c.in.toStdString();
        // A path segment follows the component rule, so a space is %20 there and not +.
        EXPECT_EQ(pathSegment(c.in), encodeComponent(c.in));
    }
}

TEST(PercentEncoding, QtDefaultEncodesWhatJavaScriptKeeps) {
    // Qt leaves letters, digits and -._~ as they are and encodes the rest, including these five
    // characters that encodeURIComponent keeps.
    EXPECT_EQ(QUrl::toPercentEncoding("!'()*"), "%21%27%28%29%2A");
    EXPECT_EQ(encodeComponent("!'()*"), "!'()*");
}

TEST(PercentEncoding, PathSegmentKeepsASlashInsideOneSegment) {
    // The dots stay, but the slash becomes %2F, so the text remains one segment and cannot start a
    // new one.
    const QString path = "/v1/conversations/" + pathSegment("../admin");
    EXPECT_EQ(path, "/v1/conversations/..%2Fadmin");
}

TEST(FullMatch, TrailingNewlineIsNotAWholeMatch) {
    const QString uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const QRegularExpression dollar(
        "^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    // The fault: "$" also matches before a final newline.
    EXPECT_TRUE(dollar.match(uuid + "\n").hasMatch());
    // Carries no anchors of its own; fullMatch has to supply the condition at both ends.
    const QRegularExpression body("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    EXPECT_FALSE(fullMatch(body, uuid + "\n"));
    EXPECT_TRUE(fullMatch(body, uuid));
    EXPECT_FALSE(patterns::uuidLower().matches(uuid + "\n"));
    EXPECT_TRUE(patterns::uuidLower().matches(uuid));
}

TEST(FullMatch, ChecksTheWholeInputNotTheFirstAlternative) {
    // A plain search takes "a" first and stops, so comparing the length of its match with the
    // input would refuse "ab". The end condition has to be part of the match for the second
    // alternative to be tried.
    const QRegularExpression re("a|ab");
    EXPECT_TRUE(fullMatch(re, "ab"));
    EXPECT_FALSE(fullMatch(re, "abc"));
    EXPECT_FALSE(fullMatch(re, "xab"));
}

TEST(FullMatch, KeepsThePatternsOptions) {
    // The whole-input check has to keep the option from the given expression; without it the
    // upper-case text fails, as the second check shows.
    const QRegularExpression hex("[0-9a-f]+", QRegularExpression::CaseInsensitiveOption);
    EXPECT_TRUE(fullMatch(hex, "BEEF"));
    EXPECT_FALSE(fullMatch(QRegularExpression("[0-9a-f]+"), "BEEF"));
}

TEST(Pattern, TableOfWholeInputMatches) {
    const Pattern sixDigits("\\d{6}");
    const Pattern handle("@?[A-Za-z][A-Za-z0-9_.]{2,19}",
                         QRegularExpression::CaseInsensitiveOption);
    const Pattern upperHex("[0-9A-F]{4}", QRegularExpression::CaseInsensitiveOption);
    struct Case {
        // A reference, so the local patterns above must exist before the table and outlive it.
        const Pattern& pattern;
        QString text;
        // The rows sit at the edges. A topic id of 17 letters is too long; a phone number takes 7
        // digits after the plus but not 6 or 16, and no leading zero. The general UUID pattern
        // accepts version digit 1, while the v4 one wants a 4 there and also refuses a variant
        // digit of c.
        bool matches;
    } cases[] = {
        {sixDigits, "123456", true},
        {sixDigits, "12345", false},
        {sixDigits, "1234567", false},
        {sixDigits, "123456\n", false},
        {sixDigits, QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666"), false}, // Arabic-Indic
        {sixDigits, QStringLiteral("\uff11\uff12\uff13\uff14\uff15\uff16"), false}, // full width
        {patterns::topicId(), "general", true},
        {patterns::topicId(), "General", false},
        {patterns::topicId(), "", false},
        {patterns::topicId(), "abcdefghijklmnopq", false},
        {handle, "@Alice_1", true},
        {upperHex, "beef", true},
        {upperHex, "BEEF", true},
        {upperHex, "beeg", false},
        {patterns::topicId(), QStringLiteral("caf\u00e9"), false},
        {patterns::e164(), "+46701234567", true},
        {patterns::e164(), "+123456", false},
        {patterns::e164(), "+1234567", true},
        {patterns::e164(), "+1234567890123456", false},
        {patterns::e164(), "+0701234567", false},
        {patterns::e164(), "46701234567", false},
        {patterns::e164(), "+46701234567\n", false},
        {patterns::uuidLower(), "0F8FAD5B-D9CB-469F-A165-70867728950E", false},
        {patterns::uuidLower(), "0f8fad5b-d9cb-169f-a165-70867728950e", true},
        {patterns::uuidV4Lower(), "0f8fad5b-d9cb-169f-a165-70867728950e", false},
        {patterns::uuidV4Lower(), "0f8fad5b-d9cb-469f-c165-70867728950e", false},
        {patterns::uuidV4Lower(), "0f8fad5b-d9cb-469f-a165-70867728950e", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.pattern.matches(c.text), c.matches)
            << c.pattern.regex().pattern().toStdString() << " on " << c.text.toStdString();
}

} // namespace

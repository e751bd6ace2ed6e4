// The community rules screen: the language its texts are read in, the sections by code, and the
// version as sent.
#include "comments_support.h"
#include "discover/comments/community_rules_screen.h"
#include "kit/await.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <gtest/gtest.h>

using comments_support::english;
using comments_support::World;

namespace {

// Keeps the order and gives one entry for each row. A row with no heading becomes an empty string,
// so it still shows up in a comparison.
QStringList headings(const QVariantList& rows) {
    QStringList out;
    for (const QVariant& r : rows)
        out << r.toMap().value("heading").toString();
    return out;
}

// Each rule tries one case: R1.1 has both languages, R2.4 only English and R1.2 no title at all.
// R3, the empty code and the lower-case r1.1 belong in neither rule section. G1 has its title only
// in Swedish and its text only in English, and the version has spaces around it.
const QByteArray kRulesAnswer = R"({"version":" 2026-01 ","rules":[
  {"code":"R1.1","title":{"en":"Extremism","sv":"Extremism SV"},"text":{"en":"No.","sv":"Nej."}},
  {"code":"R2.4","title":{"en":"AI"}},
  {"code":"R3","title":{"en":"Three"}},
  {"code":"","title":{"en":"Empty"}},
  {"code":"r1.1","title":{"en":"Lower"}},
  {"code":"R1.2"}],
 "grey_zones":[{"code":"G1","title":{"sv":"Spratt"},"text":{"en":"Fine."}}]})";

} // namespace

TEST(CommunityRules, TheRulesLanguageIsSwedishOnlyForSwedish) {
    // A region does not matter, so sv_FI reads as sv. A close language such as nb still gets
    // English, and so does an empty locale.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"sv", "sv"}, {"sv_FI", "sv"}, {"en", "en"}, {"ar", "en"},
        {"nb", "en"}, {"iw", "en"},    {"", "en"},
    };
    for (const auto& [locale, want] : cases)
        EXPECT_EQ(rulesLanguage(QString::fromLatin1(locale)), QString::fromLatin1(want)) << locale;
}

TEST(CommunityRules, SectionsGoByCodePrefixAndTextsFallBackPerField) {
    for (const char* locale : {"sv", "en"}) {
        // A new World for each locale, so the request count below starts from zero.
        World w;
        w.on("GET", "/v1/rules", 200, kRulesAnswer);
        CommunityRulesScreen screen(*w.api, english());
        // The state is loading even before load is called, so a screen has no separate idle state
        // to draw.
        EXPECT_EQ(screen.state(), QStringLiteral("loading"));
        kit::await(screen.load(QString::fromLatin1(locale)));
        // A second start sends nothing.
        kit::await(screen.load(QStringLiteral("en")));
        EXPECT_EQ(w.count("GET", "/v1/rules"), 1);
        // In the Swedish round the second load asked for English, so the Swedish headings expected
        // below also show that it left the first language in place.
        const bool sv = QByteArray(locale) == "sv";
        EXPECT_EQ(screen.state(), QStringLiteral("answered"));
        // Only R1.1 and R1.2 are kept, in the order sent; r1.1 is dropped because the prefix is
        // case-sensitive. R1.2 has no title, so its heading is the code and the separator with
        // nothing after it.
        EXPECT_EQ(headings(screen.banRules()),
                  (QStringList{sv ? "R1.1 \u00b7 Extremism SV" : "R1.1 \u00b7 Extremism",
                               "R1.2 \u00b7 "}))
            << locale;
        EXPECT_EQ(headings(screen.restrictedRules()), QStringList{"R2.4 \u00b7 AI"});
        // The fallback goes one way. English has no title for G1 and does not borrow the Swedish
        // one, so the heading ends after the separator, while the English text below serves both
        // languages.
        EXPECT_EQ(headings(screen.greyZones()),
                  QStringList{sv ? "G1 \u00b7 Spratt" : "G1 \u00b7 "});
        EXPECT_EQ(screen.greyZones()[0].toMap().value("text").toString(), QStringLiteral("Fine."));
        EXPECT_EQ(screen.banRules()[0].toMap().value("key").toString(),
                  QStringLiteral("rule-R1.1"));
        EXPECT_EQ(screen.banRules()[1].toMap().value("text").toString(), QString());
        // The version is passed on exactly as it came, with its outer spaces.
        EXPECT_EQ(screen.version(), QStringLiteral(" 2026-01 "));
    }
}

TEST(CommunityRules, FailuresAndOddAnswersShowLoadFailed) {
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        const char* state;
        const char* version;
    };
    // One title of the wrong type fails the whole answer; the bad rule is not just skipped. A
    // missing version is no failure and reads as an empty string.
    const std::vector<Case> cases{
        {"server", 500, "{}", "failed", ""},
        {"title map not an object", 200, R"({"rules":[{"code":"R1.1","title":"x"}]})", "failed",
         ""},
        {"no version", 200, R"({"rules":[]})", "answered", ""},
    };
    for (const Case& c : cases) {
        World w;
        w.on("GET", "/v1/rules", c.status, c.body);
        CommunityRulesScreen screen(*w.api, english());
        kit::await(screen.load(QStringLiteral("en")));
        EXPECT_EQ(screen.state(), QString::fromLatin1(c.state)) << c.name;
        EXPECT_EQ(screen.version(), QString::fromLatin1(c.version)) << c.name;
        // This holds for the answered case too, because its rule list is empty.
        EXPECT_TRUE(screen.banRules().isEmpty()) << c.name;
    }
}

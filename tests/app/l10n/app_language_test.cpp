/*
 * Checks that texts fetched through inAppLanguage use the language of the scope that AppLanguage
 * follows, and English when there is none. Each test builds a LocaleScope with a fixed language,
 * lets the single AppLanguage instance follow it and compares one known text with the catalogue
 * looked up directly.
 */
#include "l10n/app_language.h"
#include "l10n/locale_scope.h"
#include "l10n/shell/shell_l10n.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<LocaleScope> appScopeIn(const char* lang) {
    auto s = std::make_unique<LocaleScope>(appDelegates());
    // With no device locales, the fixed one alone decides and the machine running the test has no
    // say.
    s->setDeviceLocales({});
    s->setFixedLocale(Locale(QString::fromLatin1(lang)));
    return s;
}

QString callsIn(const char* lang) {
    return lookupShellL10n(Locale(QString::fromLatin1(lang)))->tabCalls();
}

struct AppLanguageTest : ::testing::Test {
    // The instance outlives each test, so a scope still followed would leak into the next.
    void TearDown() override { AppLanguage::instance().follow(nullptr); }
};

} // namespace

TEST_F(AppLanguageTest, TextsFollowTheMountedScopeAndKeepHeldCataloguesAlive) {
    // If these languages shared the text, the comparisons below could not tell them apart.
    ASSERT_NE(callsIn("ar"), callsIn("en"));
    ASSERT_NE(callsIn("de"), callsIn("en"));
    EXPECT_EQ(inAppLanguage(&lookupShellL10n).tabCalls(), callsIn("en")) << "nothing mounted";

    auto scope = appScopeIn("ar");
    int changes = 0;
    const auto counting = QObject::connect(&AppLanguage::instance(), &AppLanguage::changed,
                                           [&changes] { ++changes; });
    AppLanguage::instance().follow(scope.get());
    EXPECT_EQ(changes, 1);
    // This reference is kept across the switch to German, to show that the Arabic catalogue is not
    // replaced in place.
    const ShellL10n& held = inAppLanguage(&lookupShellL10n);
    EXPECT_EQ(held.tabCalls(), callsIn("ar"));

    scope->setFixedLocale(Locale(QStringLiteral("de")));
    EXPECT_EQ(changes, 2) << "a reload of the scope is passed on";
    EXPECT_EQ(inAppLanguage(&lookupShellL10n).tabCalls(), callsIn("de"));
    EXPECT_EQ(held.tabCalls(), callsIn("ar")) << "a sheet's catalogue outlives the change";

    scope->setFixedLocale(Locale(QStringLiteral("de")));
    EXPECT_EQ(changes, 2) << "the same language reloads nothing";
    // The lambda writes to a local counter, so it must be cut off before that goes.
    QObject::disconnect(counting);
}

TEST_F(AppLanguageTest, TextsAreEnglishAgainOnceTheScopeGoes) {
    struct Case {
        const char* name;
        bool unfollow; // else the scope is destroyed while still followed
    };
    for (const Case c : {Case{"unfollowed", true}, Case{"destroyed", false}}) {
        auto scope = appScopeIn("de");
        AppLanguage::instance().follow(scope.get());
        ASSERT_EQ(inAppLanguage(&lookupShellL10n).tabCalls(), callsIn("de")) << c.name;
        if (c.unfollow)
            AppLanguage::instance().follow(nullptr);
        scope.reset();
        EXPECT_EQ(AppLanguage::instance().locale(), Locale(QStringLiteral("en"))) << c.name;
        EXPECT_EQ(inAppLanguage(&lookupShellL10n).tabCalls(), callsIn("en")) << c.name;
    }
}

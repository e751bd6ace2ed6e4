/*
 * Exercises LocaleScope and what reads from it. A scope gets delegates, device locales and an
 * optional fixed locale, resolves them to one app language and gives out the loaded resources by
 * type name. contextOf turns a scope into a BuildContext, from which accessors fetch catalogues
 * and the bidi helpers take a direction. The flag appTextRtl belongs to the whole process, so
 * tests that apply a scope to the application leave it at left-to-right. Argument, plural and
 * refusal texts are checked on catalogues looked up directly.
 */
#include "l10n/ads/ads_l10n.h"
#include "l10n/app_text_rtl.h"
#include "l10n/business/business_l10n.h"
#include "l10n/business_error_text.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/creator/creator_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/fallback_localizations.h"
#include "l10n/l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/media/media_l10n.h"
#include "l10n/number_format.h"
#include "l10n/onboarding/onboarding_l10n.h"
#include "l10n/plus/plus_l10n.h"
#include "l10n/probe/probe_l10n.h"
#include "l10n/refusals.h"
#include "l10n/shell/shell_l10n.h"
#include "l10n/toolkit/toolkit_l10n.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

const char* const kLanguageCodes[] = {"ar", "ckb", "da", "de", "en", "es", "fa",
                                      "fi", "it",  "ku", "nb", "pt", "sv", "ur"};

// The probe catalogue is not in the app's own list, and the tests that call ProbeL10n::of need it
// in the scope.
std::vector<const LocalizationDelegate*> withProbe() {
    auto d = appDelegates();
    d.insert(d.begin(), &probeL10nDelegate());
    return d;
}

// The empty device list and the fixed locale keep the result independent of the machine's
// language. The scope is a QObject, which cannot be copied or moved, hence the unique_ptr.
// Contexts made from it point back to it, so the caller must keep it alive while using them.
std::unique_ptr<LocaleScope> scopeFor(const char* lang) {
    auto s = std::make_unique<LocaleScope>(withProbe());
    s->setDeviceLocales({});
    s->setFixedLocale(Locale(QString::fromLatin1(lang)));
    return s;
}

TEST(Accessors, WithoutAScopeEveryAccessorGivesOneSharedEnglishCatalogue) {
    const BuildContext none;
    EXPECT_EQ(L10nContext::chatL10n(none).localeName(), "en");
    EXPECT_EQ(&L10nContext::chatL10n(none), &L10nContext::chatL10n(none));
    EXPECT_NE(dynamic_cast<const ChatL10nEn*>(&L10nContext::chatL10n(none)), nullptr);
    const QString names[] = {
        L10nContext::callsL10n(none).localeName(),
        L10nContext::mediaL10n(none).localeName(),
        L10nContext::shellL10n(none).localeName(),
        L10nContext::discoverL10n(none).localeName(),
        L10nContext::onboardingL10n(none).localeName(),
        L10nContext::plusL10n(none).localeName(),
        L10nContext::adsL10n(none).localeName(),
        BusinessL10nContext::businessL10n(none).localeName(),
        CreatorL10nContext::creatorL10n(none).localeName(),
    };
    for (const QString& n : names)
        EXPECT_EQ(n, "en");
    // of reports the missing scope with null, while the accessors above fall back to English, so
    // code calling of has to check the pointer.
    EXPECT_EQ(ChatL10n::of(none), nullptr);
}

TEST(Accessors, UnderAScopeTheyGiveTheScopesCatalogue) {
    const auto scope = scopeFor("sv");
    const BuildContext ctx = contextOf(*scope);
    EXPECT_EQ(L10nContext::chatL10n(ctx).localeName(), "sv");
    EXPECT_EQ(&L10nContext::chatL10n(ctx), ChatL10n::of(ctx));
    EXPECT_EQ(BusinessL10nContext::businessL10n(ctx).localeName(), "sv");
    EXPECT_EQ(ProbeL10n::of(ctx)->localeName(), "sv");
}

TEST(Scope, FixedLocaleWinsOverTheDeviceAndClearingItFollowsTheDevice) {
    LocaleScope scope(withProbe());
    scope.setDeviceLocales({Locale::parse("fr_FR"), Locale::parse("sv_SE")});
    EXPECT_EQ(scope.locale().toString(), "sv");
    scope.setFixedLocale(Locale("ar"));
    EXPECT_EQ(scope.locale().toString(), "ar");
    // The new device list is kept although the fixed locale hides it: the answer stays ar here and
    // becomes de once the fixed locale is cleared.
    scope.setDeviceLocales({Locale::parse("de_DE")});
    EXPECT_EQ(scope.locale().toString(), "ar");
    scope.setFixedLocale(std::nullopt);
    EXPECT_EQ(scope.locale().toString(), "de");
}

TEST(Scope, SameResolutionKeepsTheLoadedObjectsAndAChangeNotifiesOnce) {
    LocaleScope scope(withProbe());
    scope.setDeviceLocales({Locale::parse("sv_SE")});
    int changes = 0;
    QObject::connect(&scope, &LocaleScope::changed, [&] { ++changes; });
    const L10nResource* chat = scope.resource("ChatL10n");
    const L10nResource* widgets = scope.resource("BasicWidgetsL10n");
    ASSERT_NE(chat, nullptr);
    // sv_FI and a fixed sv both resolve to the sv already loaded, so the objects keep their
    // addresses and changed is not sent. Callers that hold such a pointer depend on this.
    scope.setDeviceLocales({Locale::parse("sv_FI"), Locale::parse("en")});
    scope.setFixedLocale(Locale("sv"));
    EXPECT_EQ(scope.resource("ChatL10n"), chat);
    EXPECT_EQ(scope.resource("BasicWidgetsL10n"), widgets);
    EXPECT_EQ(changes, 0);
    scope.setFixedLocale(Locale("fa"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(static_cast<const ChatL10n*>(scope.resource("ChatL10n"))->localeName(), "fa");
}

TEST(Scope, EveryDelegateTypeIsLoadedForEachLanguage) {
    const char* types[] = {"AdsL10n",
                           "BusinessL10n",
                           "CallsL10n",
                           "ChatL10n",
                           "CreatorL10n",
                           "DemoL10n",
                           "DiscoverL10n",
                           "MediaL10n",
                           "OnboardingL10n",
                           "PlusL10n",
                           "ShellL10n",
                           "WebL10n",
                           "StandardControlsL10n",
                           "BasicWidgetsL10n",
                           "IosControlsL10n"};
    for (const char* code : kLanguageCodes) {
        const auto scope = scopeFor(code);
        for (const char* t : types)
            EXPECT_NE(scope->resource(QByteArrayView(t)), nullptr) << code << " " << t;
    }
}

TEST(Scope, AppDelegatesComeInTheirFixedOrder) {
    // StandardControlsL10n, BasicWidgetsL10n and IosControlsL10n are listed twice because two
    // delegates offer each type, one at 12 to 14 and one at 15 to 17; isSupported tells them
    // apart.
    const char* expected[] = {"AdsL10n",
                              "BusinessL10n",
                              "CallsL10n",
                              "ChatL10n",
                              "CreatorL10n",
                              "DemoL10n",
                              "DiscoverL10n",
                              "MediaL10n",
                              "OnboardingL10n",
                              "PlusL10n",
                              "ShellL10n",
                              "WebL10n",
                              "StandardControlsL10n",
                              "BasicWidgetsL10n",
                              "IosControlsL10n",
                              "StandardControlsL10n",
                              "BasicWidgetsL10n",
                              "IosControlsL10n"};
    const auto list = appDelegates();
    // The loop below indexes expected by the list's size, so a different size has to end the test
    // here.
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->resourceType(), QByteArrayView(expected[i])) << i;
        // The last three lend to Kurdish only; the toolkit's own three never serve it.
        EXPECT_EQ(list[i]->isSupported(Locale("ckb")), i < 12 || i >= 15) << i;
        EXPECT_FALSE(list[i]->shouldReload(*list[i]));
    }
}

TEST(Scope, DirectionAndProcessFlagFollowTheLanguage) {
    struct Row {
        const char* lang;
        Qt::LayoutDirection direction;
    } rows[] = {{"ar", Qt::RightToLeft},  {"fa", Qt::RightToLeft}, {"ur", Qt::RightToLeft},
                {"ckb", Qt::RightToLeft}, {"ku", Qt::LeftToRight}, {"en", Qt::LeftToRight},
                {"sv", Qt::LeftToRight}};
    for (const Row& r : rows) {
        const auto scope = scopeFor(r.lang);
        EXPECT_EQ(scope->direction(), r.direction) << r.lang;
        scope->applyToApplication();
        EXPECT_EQ(appTextRtl.load(), r.direction == Qt::RightToLeft) << r.lang;
    }
    // Puts the process-wide flag back to false, which the next test expects at its start.
    scopeFor("en")->applyToApplication();
}

// What rebuilds on a change of language reads the new direction already, whoever listens first.
TEST(Scope, AnAppliedScopeSetsTheDirectionBeforeItTellsOfTheChange) {
    auto scope = scopeFor("en");
    scope->setAppliesToApplication(true);
    EXPECT_FALSE(appTextRtl.load());
    std::vector<bool> seen;
    QObject::connect(scope.get(), &LocaleScope::changed,
                     [&] { seen.push_back(appTextRtl.load()); });
    // Five calls give four signals: ar true, sv false, fa true, then the second fa resolves to the
    // same language and sends nothing, and en gives false. Reading the flag inside the slot shows
    // that it was set before the signal.
    for (const char* lang : {"ar", "sv", "fa", "fa", "en"})
        scope->setFixedLocale(Locale(QString::fromLatin1(lang)));
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));

    // A scope that is not applied leaves the flag alone.
    scope->setAppliesToApplication(false);
    scope->setFixedLocale(Locale(QStringLiteral("ur")));
    EXPECT_FALSE(appTextRtl.load());
}

TEST(Borrowing, KurdishGetsTheLendersToolkitTextsAndDirectionButItsOwnCatalogues) {
    struct Row {
        const char* lang;
        const char* lender;
        Qt::LayoutDirection direction;
    } rows[] = {{"ckb", "ar", Qt::RightToLeft}, {"ku", "en", Qt::LeftToRight}};
    for (const Row& r : rows) {
        const auto scope = scopeFor(r.lang);
        const auto* controls =
            static_cast<const StandardControlsL10n*>(scope->resource("StandardControlsL10n"));
        ASSERT_NE(controls, nullptr) << r.lang;
        const auto lender = lookupToolkitL10n(Locale(r.lender));
        EXPECT_EQ(controls->texts().cancel(), lender->cancel()) << r.lang;
        // The control texts carry the lender's localeName, ar or en, and not the Kurdish code, so
        // the app language cannot be read from them.
        EXPECT_EQ(controls->texts().localeName(), r.lender);
        EXPECT_EQ(scope->direction(), r.direction) << r.lang;
        const BuildContext ctx = contextOf(*scope);
        EXPECT_EQ(ProbeL10n::of(ctx)->localeName(), r.lang);
        EXPECT_EQ(ProbeL10n::of(ctx)->someText(), lookupProbeL10n(Locale(r.lang))->someText());
        EXPECT_EQ(L10nContext::chatL10n(ctx).localeName(), r.lang);
    }
}

TEST(Borrowing, RegistersFormatsOnceAndKurdishDatesReadAsTheLenders) {
    auto scope = scopeFor("ckb");
    const QDate d(2026, 11, 5);
    EXPECT_EQ(l10n::formatMediumDate("ckb", d), l10n::formatMediumDate("ar", d));
    EXPECT_EQ(l10n::formatMediumDate("ku", d), l10n::formatMediumDate("en", d));
    // Without this, the two checks above would also pass if the date came out the same whatever
    // the language.
    EXPECT_NE(l10n::formatMediumDate("ckb", d), l10n::formatMediumDate("ku", d));
    scope->setFixedLocale(Locale("ku"));
    scope->setFixedLocale(Locale("ckb"));
    // Other tests here load Kurdish scopes too, and this one switches twice more, yet the
    // registration may run only once in the process.
    EXPECT_EQ(l10n::borrowedFormatsRegistrations(), 1);
}

TEST(Borrowing, BorrowTableMapsOnlyKurdishAndDropsScriptAndCountry) {
    EXPECT_EQ(borrowLocale(Locale::parse("ckb_IQ")).toString(), "ar");
    EXPECT_EQ(borrowLocale(Locale::parse("ku-Arab-IQ")).toString(), "en");
    EXPECT_EQ(borrowLocale(Locale::parse("de_AT")).toString(), "de");
    const auto& b = borrowedStandardControlsDelegate();
    // Support is judged by language alone, so ku-Arab counts as ku; ar is refused even though it
    // is a lender.
    EXPECT_TRUE(b.isSupported(Locale::parse("ku-Arab")));
    EXPECT_FALSE(b.isSupported(Locale::parse("ar")));
    EXPECT_FALSE(standardControlsDelegate().isSupported(Locale::parse("ckb")));
}

TEST(Bidi, IsolatesOnlyUnderRightToLeft) {
    const LocaleScope* noScope = nullptr;
    // The contexts have no scope, so their own direction decides, and an unset one acts like
    // left-to-right. Under right-to-left even an empty text gets its pair of isolates, so the
    // result is two characters long and no longer empty.
    struct Row {
        std::optional<Qt::LayoutDirection> direction;
        const char16_t* handle;
        const char16_t* emptyText;
    } rows[] = {
        {Qt::RightToLeft, u"\u2066@name\u2069", u"\u2066\u2069"},
        {Qt::LeftToRight, u"@name", u""},
        {std::nullopt, u"@name", u""},
    };
    for (const Row& r : rows) {
        const BuildContext ctx{noScope, r.direction};
        EXPECT_EQ(L10nContext::handle(ctx, "name"), QString::fromUtf16(r.handle));
        EXPECT_EQ(L10nContext::ltrText(ctx, ""), QString::fromUtf16(r.emptyText));
    }
}

// Forward glyphs point to the end side of the scope's language as it is now; without a scope
// the context's own direction decides.
TEST(Bidi, ForwardGlyphsFollowTheScopesDirectionNow) {
    auto scope = scopeFor("en");
    // Taken once under English and reused after each change. The glyph functions must therefore
    // ask the scope, as the direction stored in the context stays left-to-right.
    const BuildContext kept = contextOf(*scope);
    const struct {
        const char* language;
        const char16_t* chevron;
        const char16_t* arrow;
    } rows[] = {{"en", u"›", u"→"},
                {"ar", u"‹", u"←"},
                {"ckb", u"‹", u"←"},
                {"ku", u"›", u"→"},
                {"ur", u"‹", u"←"}};
    for (const auto& r : rows) {
        scope->setFixedLocale(Locale(r.language));
        EXPECT_EQ(forwardChevron(kept), QString::fromUtf16(r.chevron)) << r.language;
        EXPECT_EQ(forwardArrow(kept), QString::fromUtf16(r.arrow)) << r.language;
    }
    const LocaleScope* noScope = nullptr;
    EXPECT_EQ(directionNow(BuildContext{noScope, Qt::RightToLeft}), Qt::RightToLeft);
    EXPECT_EQ(directionNow(BuildContext{noScope, std::nullopt}), Qt::LeftToRight);
}

TEST(Bidi, ATextBuiltBeforeALanguageChangeKeepsItsIsolates) {
    auto scope = scopeFor("ar");
    const BuildContext kept = contextOf(*scope);
    const QString before = L10nContext::handle(kept, "sam");
    scope->setFixedLocale(Locale("en"));
    EXPECT_EQ(before, QStringLiteral("\u2066@sam\u2069"));
    // handle uses the direction stored when the context was made, unlike the forward glyphs, so
    // kept goes on isolating after the switch to English. It takes a fresh context from the scope
    // to get the plain @sam.
    EXPECT_EQ(L10nContext::handle(kept, "sam"), before);
    EXPECT_EQ(L10nContext::handle(contextOf(*scope), "sam"), "@sam");
}

TEST(Arguments, IntegersArePlainAsciiDigitsAndTextsGoInUnchangedInEveryLanguage) {
    for (const char* code : kLanguageCodes) {
        const auto p = lookupProbeL10n(Locale(code));
        // The name brings its own isolates, U+2068 and U+2069, which must stay in place. The
        // number must read 1000000, with no separators or local digits, even in fa.
        const QString big = p->mixed(QStringLiteral("\u2068Ali\u2069"), 1000000);
        EXPECT_TRUE(big.contains("1000000")) << code;
        EXPECT_TRUE(big.contains(QStringLiteral("\u2068Ali\u2069"))) << code;
        EXPECT_TRUE(p->mixed("x", -5).contains("-5")) << code;
        // groupLimit takes the other route: its number goes through formatDecimal, so 1000 reads
        // 1,000 in en and 1.000 in de.
        EXPECT_TRUE(p->groupLimit(1000).contains(l10n::formatDecimal(code, 1000))) << code;
    }
    EXPECT_EQ(lookupProbeL10n(Locale("en"))->someArgs("x"), "Hello x");
    // The Persian text puts the second argument first, so placeholders must be filled by index,
    // not by order of appearance.
    EXPECT_EQ(lookupProbeL10n(Locale("fa"))->twoArgs("A", "B"), QString::fromUtf8("B و A"));
    EXPECT_EQ(lookupProbeL10n(Locale("ckb"))->groupLimit(1000), QString::fromUtf8("1,000 گرووپ"));
    EXPECT_EQ(lookupProbeL10n(Locale("en"))->delete_(), "Delete");
}

TEST(Plurals, KeysChooseTheirFormsByTheCataloguesLanguage) {
    const auto en = lookupProbeL10n(Locale("en"));
    const auto ar = lookupProbeL10n(Locale("ar"));
    const auto pt = lookupProbeL10n(Locale("pt"));
    const auto ckb = lookupProbeL10n(Locale("ckb"));
    // English has no zero category, yet a key that supplies a zero form uses it for exactly 0.
    EXPECT_EQ(en->contactsCount(0), "0 · en · zero");
    EXPECT_EQ(en->contactsCount(21), "21 · en · other");
    // 21 falls in the Arabic range 11 to 99 for the last two digits, which is many. The form for 2
    // is a word and holds no digit.
    EXPECT_EQ(ar->itemsCount(21), QString::fromUtf8("21 عنصرًا"));
    EXPECT_EQ(ar->itemsCount(2), QString::fromUtf8("عنصران"));
    EXPECT_EQ(pt->usesCount(0), "0 times · pt");
    EXPECT_EQ(ckb->itemsCount(1), "1 · ckb");
    EXPECT_EQ(ckb->itemsCount(2), "2 · ckb");
    EXPECT_EQ(en->peopleIn(3, "G"), "en · 3 · G");
    EXPECT_EQ(en->selectOnly(7), "en · several");
}

// The twins that add to a line: bare literal forms, counts and text arguments, short or long,
// land after what is there, as the returning member writes them.
TEST(Plurals, AppendingTwinsAddTheSameTextAfterALine) {
    // Far longer than the other arguments, so a length limit in the appending code would show.
    const QString longGroup(300, QLatin1Char('g'));
    const struct {
        const char* lang;
        int count;
    } cases[] = {{"en", 1}, {"en", 0}, {"en", -21}, {"ar", 2}, {"ar", 11}, {"ckb", 1000}};
    for (const auto& c : cases) {
        const auto p = lookupProbeL10n(Locale(c.lang));
        QString line = QStringLiteral("x · ");
        p->appendItemsCount(line, c.count);
        p->appendContactsCount(line, c.count);
        p->appendPeopleIn(line, c.count, QStringLiteral("G"));
        p->appendPeopleIn(line, c.count, longGroup);
        // The returning members are the yardstick, called in the order of the appends. This shows
        // that both ways agree, so the check after the loop also pins one long text literally.
        EXPECT_EQ(line, "x · " + p->itemsCount(c.count) + p->contactsCount(c.count) +
                            p->peopleIn(c.count, QStringLiteral("G")) +
                            p->peopleIn(c.count, longGroup))
            << c.lang << " " << c.count;
    }
    EXPECT_EQ(lookupProbeL10n(Locale("en"))->peopleIn(3, longGroup), "en · 3 · " + longGroup);
}

TEST(Refusals, NetworkIsOfflineUnnamedAndEmptyRowsAreGeneric) {
    const auto p = lookupProbeL10n(Locale("pt"));
    const QString offline = p->someText();
    const QString generic = p->delete_();
    // Rows pair a code with a function giving an optional text. Lambdas here hold p by reference,
    // so rows may not outlive it. The network row returns gif(), which no case expects: that code
    // gets the offline text even though a row names it.
    const l10n::RefusalRow rows[] = {
        {"group_full", [&] { return std::optional<QString>(p->product()); }},
        {"business_lapsed", [] { return businessErrorText("pt_PT", "business_lapsed"); }},
        {"silent", [] { return std::optional<QString>(); }},
        {"network", [&] { return std::optional<QString>(p->gif()); }},
    };
    // Three roads lead to the generic text: a row that gives no text, a code with no row, and the
    // empty code.
    struct Row {
        const char* code;
        QString expected;
    } cases[] = {
        {"network", offline}, {"group_full", p->product()}, {"business_lapsed", generic},
        {"silent", generic},  {"never_heard", generic},     {"", generic},
    };
    for (const Row& c : cases)
        EXPECT_EQ(l10n::refusalText(c.code, rows, offline, generic), c.expected) << c.code;
    // The answer to a code without a business text is nullopt, not an empty string, which lets
    // refusalText choose the generic one.
    EXPECT_EQ(businessErrorText("pt_PT", "business_lapsed"), std::nullopt);
    EXPECT_EQ(businessErrorText("de-AT", "anything"), std::nullopt);
}

TEST(Refusals, BusinessTextsComeInTheLanguageBeforeTheFirstSeparator) {
    // de-AT is cut at the hyphen, pt_PT and ku_Arab_IQ at their first underscore, and ckb has
    // nothing to cut.
    struct Row {
        const char* localeName;
        const char* lang;
    } rows[] = {{"pt_PT", "pt"}, {"de-AT", "de"}, {"ckb", "ckb"}, {"ku_Arab_IQ", "ku"}};
    for (const Row& r : rows) {
        const auto b = lookupBusinessL10n(Locale(r.lang));
        EXPECT_EQ(businessErrorText(r.localeName, "business_first_contact"), b->errorFirstContact())
            << r.localeName;
        EXPECT_EQ(businessErrorText(r.localeName, "business_minor"), b->errorMinor())
            << r.localeName;
    }
}

} // namespace

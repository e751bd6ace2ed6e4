/*
 * Tests the chip strips first as plain objects and then in the QML that draws them. Texts in a
 * chosen language build a strip, which offers its chips as variant maps; a tap by chip position
 * reports a value to the owner's callback. The owner hands the new state back through setLook or
 * setEffects, so what a later tap reports can depend on whether that was done.
 */
#include "filters/filter_strips.h"
#include "filters/filter_texts.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n_locale.h"

#include <QColor>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

FilterTexts englishFilterTexts() {
    // The localisation object is destroyed at the end of this statement, so the texts must not
    // refer back to it.
    return FilterTexts::chat(*lookupChatL10n(Locale("en")));
}

QStringList stripKeys(const ChipStrip& strip) {
    QStringList keys;
    for (const QVariant& chip : strip.chips())
        keys.append(chip.toMap().value("key").toString());
    return keys;
}

QStringList selectedKeys(const ChipStrip& strip) {
    QStringList keys;
    for (const QVariant& chip : strip.chips())
        if (chip.toMap().value("selected").toBool())
            keys.append(chip.toMap().value("key").toString());
    return keys;
}

TEST(FilterTextsFill, EveryFieldAndNameInEachLanguageWithWordsAsTheirOwnFallback) {
    const QStringList languages{"en", "sv", "ar", "de", "es", "it",  "pt",
                                "da", "nb", "fi", "ur", "fa", "ckb", "ku"};
    for (const QString& language : languages) {
        SCOPED_TRACE(language.toStdString());
        const std::unique_ptr<ChatL10n> chat = lookupChatL10n(Locale(language));
        const FilterTexts t = FilterTexts::chat(*chat);
        EXPECT_EQ(t.title, chat->fxTitle());
        EXPECT_EQ(t.noLook, chat->fxOriginal());
        EXPECT_EQ(t.faceSearching, chat->fxFaceSearching());
        // The loop below visits only the words that are present, so this count is what would
        // reveal a missing one.
        EXPECT_EQ(t.names.size(), 33);
        EXPECT_EQ(t.name("party_hat"), chat->fxFacePartyHat());
        EXPECT_EQ(t.name("bolt"), chat->fxStickerBolt());
        for (const QString& word : t.names.keys())
            EXPECT_FALSE(t.name(word).isEmpty()) << word.toStdString();
        // Discover has its own words; they equal the chat's except in a few Sorani names.
        const std::unique_ptr<DiscoverL10n> discover = lookupDiscoverL10n(Locale(language));
        const FilterTexts d = FilterTexts::discover(*discover);
        EXPECT_EQ(d.title, discover->fxTitle());
        EXPECT_EQ(d.name("party_hat"), discover->fxFacePartyHat());
        EXPECT_EQ(d.names.size(), 33);
        if (language != u"ckb")
            EXPECT_EQ(d.names, t.names);
    }
    EXPECT_EQ(englishFilterTexts().name("monocle"), QStringLiteral("monocle"));
}

TEST(LookStripChips, ThirteenChipsOneSelectedAndTapsReportTheChipsValue) {
    LookStrip strip(englishFilterTexts());
    const QStringList keys = stripKeys(strip);
    // One chip for no look and twelve for looks. tap() takes the position in this order, so 3 is
    // vivid.
    ASSERT_EQ(keys.size(), 13);
    EXPECT_EQ(keys.first(), QStringLiteral("fx-look-none"));
    EXPECT_EQ(keys.at(1), QStringLiteral("fx-look-warm"));
    EXPECT_EQ(keys.last(), QStringLiteral("fx-look-lush"));
    EXPECT_EQ(selectedKeys(strip), QStringList{"fx-look-none"});
    EXPECT_TRUE(strip.inert());

    std::vector<std::optional<QString>> reported;
    strip.tap(3); // inert: nothing
    strip.setOnChanged([&](std::optional<QString> look) { reported.push_back(look); });
    strip.tap(3);
    strip.setLook(QStringLiteral("vivid"));
    EXPECT_EQ(selectedKeys(strip), QStringList{"fx-look-vivid"});
    strip.tap(3);
    // Position 0 reports no look, while 99 lies outside the strip and reports nothing. That leaves
    // three reports from the four taps made since the callback was set.
    strip.tap(0);
    strip.tap(99);
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[0], QStringLiteral("vivid"));
    EXPECT_EQ(reported[1], QStringLiteral("vivid")) << "the selected chip reports again";
    EXPECT_EQ(reported[2], std::nullopt);
}

TEST(LookStripChips, DarkStyleHasBlackOnWhiteForTheSelectedChipOnly) {
    LookStrip strip(englishFilterTexts());
    strip.setDark(true);
    strip.setLook(QStringLiteral("noir"));
    for (const QVariant& v : strip.chips()) {
        const QVariantMap chip = v.toMap();
        const bool selected = chip.value("selected").toBool();
        SCOPED_TRACE(chip.value("key").toString().toStdString());
        EXPECT_EQ(chip.value("ink").value<QColor>(),
                  selected ? QColor(Qt::black) : QColor(Qt::white));
        // The values are ARGB: the selected chip is opaque white, the others white with alpha
        // 0x33, which is 51 of 255 or a fifth.
        EXPECT_EQ(chip.value("fill").value<QColor>().rgba(), selected ? 0xFFFFFFFFu : 0x33FFFFFFu);
    }
}

TEST(FaceStripChips, StickersKeepAmountsAndTheShapeTogglesFlipBetweenOffAndSixTenths) {
    FaceStrip strip(englishFilterTexts());
    // No sticker plus six stickers make seven; the toggles follow them at positions 7 and 8.
    EXPECT_EQ(stripKeys(strip).size(), 7) << "no toggles without amounts";
    strip.setAmounts(true);
    EXPECT_EQ(stripKeys(strip),
              QStringList({"fx-face-none", "fx-face-glasses", "fx-face-shades", "fx-face-eye_mask",
                           "fx-face-party_hat", "fx-face-cat_ears", "fx-face-bunny_ears",
                           "fx-face-eyes", "fx-face-slim"}));
    std::optional<FaceEffects> got;
    strip.setOnChanged([&](FaceEffects e) { got = e; });

    FaceEffects current;
    current.sticker = QStringLiteral("shades");
    current.eyes = 0.35;
    strip.setEffects(current);
    // Eyes at 0.35 counts as on, although a tap would have set 0.6.
    EXPECT_EQ(selectedKeys(strip), QStringList({"fx-face-shades", "fx-face-eyes"}));

    strip.tap(2); // shades again
    ASSERT_TRUE(got);
    EXPECT_EQ(got->sticker, QStringLiteral("shades"));
    EXPECT_EQ(got->eyes, 0.35);
    strip.tap(0);
    EXPECT_FALSE(got->sticker);
    EXPECT_EQ(got->eyes, 0.35) << "dropping the sticker keeps the amounts";

    // The strip still holds current, since the earlier reports were not handed back, so eyes goes
    // from 0.35 to 0. Once that result is set, the same tap gives 0.6.
    strip.tap(7);
    EXPECT_EQ(got->eyes, 0);
    strip.setEffects(*got);
    strip.tap(7);
    EXPECT_EQ(got->eyes, 0.6);
    strip.tap(8);
    EXPECT_EQ(got->slim, 0.6);
}

} // namespace

#include "kit/qml_harness.h"
#include "theme/theme_types.h"

namespace {

TEST(ChipStripScreen, EveryChipIsKeyedAndATapReachesTheOwnerUnlessInert) {
    registerThemeTypes();
    registerFiltersQml();
    LookStrip strip(englishFilterTexts());
    std::optional<QString> reported;
    int taps = 0;
    // The strip is declared before the harness and so outlives the scene that points to it.
    kit::QmlHarness ui(
        kit::QmlSource::file("qrc:/varnok/filters/FilterChipStrip.qml"),
        {{"chooser", QVariant::fromValue<QObject*>(&strip)}, {"width", 1900}, {"height", 44}},
        QSize(2000, 60));
    EXPECT_EQ(ui.findAll("fx-look-").size(), 13);
    ui.click(ui.find("fx-look-cool"));
    EXPECT_EQ(taps, 0) << "no owner yet: inert";
    // The callback is set after the scene is built, so the existing chips have to pick up the
    // change from inert to active.
    strip.setOnChanged([&](std::optional<QString> look) {
        ++taps;
        reported = look;
    });
    ui.click(ui.find("fx-look-cool"));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(reported, QStringLiteral("cool"));
}

} // namespace

#include "kit/qml_harness.h"
#include "theme/text_styles.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

// Tokens are process-wide: every case starts from and returns to the defaults.
class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        Tokens::instance().setAccent(AccentTheme::varnok);
        Tokens::instance().setDark(false);
        TextStyles::instance().setScale(1);
        TextStyles::instance().setRightToLeft(false);
    }
};

} // namespace

TEST_F(ThemeTest, AccentByNameFallsBackToVarnokForUnknownOrMiscasedNames) {
    struct Row {
        const char* name;
        AccentTheme expected;
    } rows[] = {
        {"varnok", AccentTheme::varnok}, {"ocean", AccentTheme::ocean},
        {"forest", AccentTheme::forest}, {"sunset", AccentTheme::sunset},
        {"mono", AccentTheme::mono},     {"", AccentTheme::varnok},
        {"Ocean", AccentTheme::varnok},  {"purple", AccentTheme::varnok},
    };
    for (const auto& row : rows)
        EXPECT_EQ(accentByName(row.name), row.expected) << row.name;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(accentByName(accentName(AccentTheme(i))), AccentTheme(i));
}

TEST_F(ThemeTest, LabelsOnEveryAccentFillAreReadable) {
    for (int i = 0; i < 5; ++i) {
        const auto a = accentColours(AccentTheme(i));
        EXPECT_GE(contrastRatio(Qt::white, QColor::fromRgba(a.fillLight)), 4.5)
            << accentName(AccentTheme(i)).toStdString() << " light";
        EXPECT_GE(contrastRatio(QColor::fromRgba(a.onFillDark), QColor::fromRgba(a.fillDark)), 4.5)
            << accentName(AccentTheme(i)).toStdString() << " dark";
    }
}

TEST_F(ThemeTest, AccentTokensFollowBrightness) {
    auto& t = Tokens::instance();
    t.setAccent(AccentTheme::ocean);
    const auto a = accentColours(AccentTheme::ocean);
    EXPECT_EQ(t.ink().rgba(), a.inkLight);
    EXPECT_EQ(t.accentFill().rgba(), a.fillLight);
    EXPECT_EQ(t.onAccentFill(), QColor(Qt::white));
    t.setDark(true);
    EXPECT_EQ(t.ink().rgba(), a.inkDark);
    EXPECT_EQ(t.accentFill().rgba(), a.fillDark);
    EXPECT_EQ(t.onAccentFill().rgba(), a.onFillDark);
    EXPECT_EQ(t.page().rgba(), 0xFF120A21u);
}

TEST_F(ThemeTest, BuildingTheOtherBrightnessLeavesTheOneInForce) {
    const ThemeSpec dark = buildTheme(Brightness::dark);
    EXPECT_FALSE(Tokens::instance().dark());
    EXPECT_TRUE(dark.dark);
    EXPECT_EQ(dark.background.rgba(), 0xFF120A21u);
    EXPECT_EQ(dark.onPrimary.rgba(), accentColours(AccentTheme::varnok).onFillDark);

    Tokens::instance().setDark(true);
    const ThemeSpec light = buildTheme(Brightness::light);
    EXPECT_TRUE(Tokens::instance().dark());
    EXPECT_EQ(light.background.rgba(), 0xFFF4F1F8u);
    EXPECT_EQ(light.navIconSelected, QColor(Qt::white));
    EXPECT_EQ(light.fallbacks, QStringList({"Noto Sans Arabic", "Noto Naskh Arabic", "SF Arabic",
                                            "Geeza Pro", "Roboto"}));
}

TEST_F(ThemeTest, ComponentMetricsReachQml) {
    const QVariantMap m = buildTheme(Brightness::light).toMap();
    struct Row {
        const char* key;
        double value;
    } rows[] = {{"navHeight", 68},         {"navIndicatorRadius", 10}, {"cardRadius", 18},
                {"dialogRadius", 24},      {"sheetTopRadius", 28},     {"buttonRadius", 14},
                {"chipRadius", 11},        {"snackRadius", 14},        {"fieldRadius", 14},
                {"fieldBorderWidth", 1.5}, {"fieldPadding", 16}};
    for (const auto& row : rows)
        EXPECT_EQ(m.value(row.key).toDouble(), row.value) << row.key;
}

TEST_F(ThemeTest, RightToLeftStylesLoseSpacingAndGetRoomForMarks) {
    struct Row {
        std::optional<double> lineHeight;
        std::optional<double> expected;
    } rows[] = {{std::nullopt, std::nullopt}, {1.1, 1.3}, {1.5, 1.5}};
    for (const auto& row : rows) {
        TextStyle s{"Outfit", 30, 800, row.lineHeight, -0.75, Qt::black};
        const TextStyle rtl = forScript(true, s);
        EXPECT_EQ(rtl.lineHeight, row.expected);
        EXPECT_EQ(rtl.letterSpacing, 0);
        EXPECT_EQ(forScript(false, s), s);
    }
}

TEST_F(ThemeTest, TextStylesAreReadFreshWithTheScale) {
    EXPECT_EQ(TextStyles::h1().colour.rgba(), 0xFF22113Du);
    Tokens::instance().setDark(true);
    EXPECT_EQ(TextStyles::h1().colour.rgba(), 0xFFF3EFFAu);
    EXPECT_EQ(TextStyles::sub().colour.rgba(), 0xFFB3ACC2u);

    EXPECT_DOUBLE_EQ(effectiveTextScale(1.3, 2), 2.6);
    EXPECT_DOUBLE_EQ(effectiveTextScale(1, 1), 1);
    TextStyles::instance().setScale(effectiveTextScale(1.3, 2));
    const QVariantMap h1 = TextStyles::instance().style("h1");
    EXPECT_DOUBLE_EQ(h1.value("size").toDouble(), 78);
    EXPECT_EQ(h1.value("family").toString(), "Outfit");
    EXPECT_EQ(TextStyles::instance().style("label").value("family").toString(), "Figtree");
    EXPECT_EQ(TextStyles::instance().style("label").value("lineHeight").toDouble(), 0);
}

TEST_F(ThemeTest, SquareButtonDefaultsAndFilledColours) {
    const auto plain = squareButton();
    EXPECT_EQ(plain.size, 40);
    EXPECT_EQ(plain.radius, 12);
    EXPECT_EQ(plain.background.rgba(), 0xFFF4F1F8u);
    EXPECT_EQ(squareButton(false, true).background.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(squareButton(true).background.rgba(), 0xFF22113Du);
    EXPECT_EQ(squareButton(true).foreground, QColor(Qt::white));
    Tokens::instance().setDark(true);
    EXPECT_EQ(squareButton(true).background, QColor(Qt::white));
    EXPECT_EQ(squareButton(true).foreground.rgba(), 0xFF22113Du);
}

TEST_F(ThemeTest, ThemeModeSystemReadsLightOffscreen) {
    EXPECT_FALSE(darkForMode("system"));
    EXPECT_TRUE(darkForMode("dark"));
    EXPECT_FALSE(darkForMode("light"));
}

TEST_F(ThemeTest, AccentChangeReachesBindingsOnlyAfterTheNextFrame) {
    registerThemeTypes();
    kit::QmlHarness ui(kit::QmlSource::file(THEME_QML_DIR "/TokenProbe.qml"), {}, QSize(40, 40));
    QQuickItem* probe = ui.find("probe");
    const QColor before = probe->property("color").value<QColor>();
    EXPECT_EQ(before.rgba(), accentColours(AccentTheme::varnok).inkLight);

    Tokens::instance().setAccent(AccentTheme::forest);
    Tokens::instance().rebuildAll(ui.window());
    // Nothing re-evaluates before the frame.
    EXPECT_EQ(probe->property("color").value<QColor>(), before);
    ui.waitUntil([&] {
        return probe->property("color").value<QColor>().rgba() ==
               accentColours(AccentTheme::forest).inkLight;
    });
}

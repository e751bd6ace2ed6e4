/*
 * Checks colours, text styles, component metrics, icons and styled QML controls against fixed
 * values and contrast limits. Most cases set the accent or brightness on the shared Tokens object,
 * then read colours back from it, from a ThemeSpec made by buildTheme, or from QML items loaded in
 * a harness. Specs are read through their string-keyed map, the same form QML sees. Readability
 * cases flatten translucent colours with composite before contrastRatio compares them. Cases that
 * load QML call registerThemeTypes before they create the harness.
 */
#include "kit/qml_harness.h"
#include "theme/icons.h"
#include "theme/text_styles.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSvgRenderer>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>

namespace {

// Tokens are process-wide: every case starts from and returns to the defaults.
class ThemeTest : public ::testing::Test {
protected:
    // Resetting before a case as well as after it also clears state left by tests in the same
    // process that don't use this fixture.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // TextStyles and AppTheme hold state apart from Tokens, so each is put back on its own.
    // AppTheme comes last so that whatever it takes from the tokens is already restored.
    static void reset() {
        Tokens::instance().setAccent(AccentTheme::varnok);
        Tokens::instance().setDark(false);
        TextStyles::instance().setScale(1);
        TextStyles::instance().setRightToLeft(false);
        AppTheme::instance().apply(false);
    }
};

} // namespace

// Matching is exact and case-sensitive: "Ocean" gives varnok, not ocean, and so does the empty
// name. A stored name that is no longer known therefore still yields a usable accent.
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
    // The round trip casts 0 to 4 to AccentTheme, so it relies on the values being contiguous from
    // zero. A further accent needs this bound raised, and the same bound in the two contrast loops
    // below.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(accentByName(accentName(AccentTheme(i))), AccentTheme(i));
}

TEST_F(ThemeTest, LabelsOnEveryAccentFillAreReadable) {
    for (int i = 0; i < 5; ++i) {
        const auto a = accentColours(AccentTheme(i));
        // 4.5 to 1 is the WCAG AA minimum for normal-sized text. Light fills are measured against
        // plain white, while each dark fill is measured against its own onFillDark label colour.
        EXPECT_GE(contrastRatio(Qt::white, QColor::fromRgba(a.fillLight)), 4.5)
            << accentName(AccentTheme(i)).toStdString() << " light";
        EXPECT_GE(contrastRatio(QColor::fromRgba(a.onFillDark), QColor::fromRgba(a.fillDark)), 4.5)
            << accentName(AccentTheme(i)).toStdString() << " dark";
    }
}

// The same reference is read before and after setDark, so the getters must answer for the
// brightness in force without a rebuild. Comparing rgba values covers alpha too.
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

// buildTheme takes the brightness as an argument and must not leave the shared tokens switched to
// it. Both directions are tried, a dark spec under light tokens and a light one under dark tokens,
// because a leak towards the default brightness would not show in a single direction.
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
    // List equality is order-sensitive, and the order matters because font fallbacks are tried
    // from first to last.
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

// For right-to-left text 1.3 acts as a floor on the line height: 1.1 rises to 1.3, 1.5 stays, and
// an unset height stays unset. Letter spacing goes from -0.75 to 0 because Arabic letters join,
// and spacing would disturb the joins. With the flag false the style must come back equal in every
// field compared.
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

// Styles are computed on each call, so h1 changes colour as soon as the brightness does. A caller
// that keeps a TextStyle keeps the old colour.
TEST_F(ThemeTest, TextStylesAreReadFreshWithTheScale) {
    EXPECT_EQ(TextStyles::h1().colour.rgba(), 0xFF22113Du);
    Tokens::instance().setDark(true);
    EXPECT_EQ(TextStyles::h1().colour.rgba(), 0xFFF3EFFAu);
    EXPECT_EQ(TextStyles::sub().colour.rgba(), 0xFFB3ACC2u);

    // The two factors multiply: 1.3 times 2 is 2.6, and an h1 of size 30 then comes out of the
    // style map as 78.
    EXPECT_DOUBLE_EQ(effectiveTextScale(1.3, 2), 2.6);
    EXPECT_DOUBLE_EQ(effectiveTextScale(1, 1), 1);
    TextStyles::instance().setScale(effectiveTextScale(1.3, 2));
    const QVariantMap h1 = TextStyles::instance().style("h1");
    EXPECT_DOUBLE_EQ(h1.value("size").toDouble(), 78);
    EXPECT_EQ(h1.value("family").toString(), "Outfit");
    EXPECT_EQ(TextStyles::instance().style("label").value("family").toString(), "Figtree");
    EXPECT_EQ(TextStyles::instance().style("label").value("lineHeight").toDouble(), 0);
}

// The first argument picks the filled look and the second turns the plain background from
// 0xFFF4F1F8 to white. Filled colours swap with brightness: white on 0xFF22113D in light,
// 0xFF22113D on white in dark. They are worked out at the call, so a result kept across a
// brightness change is stale.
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
    // Of the three modes, "system" depends on the surroundings: this expectation counts on a
    // platform that does not report a dark scheme.
    EXPECT_FALSE(darkForMode("system"));
    EXPECT_TRUE(darkForMode("dark"));
    EXPECT_FALSE(darkForMode("light"));
}

// A binding keeps its old value until rebuildAll has had a frame of the given window to work in.
// Code that changes the accent must therefore not expect QML to show it on the next line.
TEST_F(ThemeTest, AccentChangeReachesBindingsOnlyAfterTheNextFrame) {
    registerThemeTypes();
    kit::QmlHarness ui(kit::QmlSource::file(THEME_QML_DIR "/TokenProbe.qml"), {}, QSize(40, 40));
    QQuickItem* probe = ui.find("probe");
    const QColor before = probe->property("color").value<QColor>();
    // Pinning the starting colour to varnok's ink makes sure that the later change to forest's ink
    // is a real one.
    EXPECT_EQ(before.rgba(), accentColours(AccentTheme::varnok).inkLight);

    Tokens::instance().setAccent(AccentTheme::forest);
    Tokens::instance().rebuildAll(ui.window());
    // Nothing re-evaluates before the frame.
    EXPECT_EQ(probe->property("color").value<QColor>(), before);
    // The wait lets the window's events run, which the straight-line code above does not, so the
    // delayed update can arrive here.
    ui.waitUntil([&] {
        return probe->property("color").value<QColor>().rgba() ==
               accentColours(AccentTheme::forest).inkLight;
    });
}

namespace {

// What a text (or icon) is drawn in and what it stands on, read from the tokens and the theme of
// one brightness; translucent texts are composited as they are drawn.
struct Pair {
    const char* name;
    // Both colours are functions because the table is built once while accent and brightness
    // change under it. Stored colours would freeze the first setting. A row reads either the
    // tokens or the spec and ignores the other argument.
    std::function<QColor(const Tokens&, const QVariantMap&)> text;
    std::function<QColor(const Tokens&, const QVariantMap&)> background;
};

// An absent key gives an invalid QColor and no error, so the keys must match the spelling that
// toMap uses.
QColor role(const QVariantMap& spec, const char* key) {
    return spec.value(key).value<QColor>();
}

// The accent fill at 70 percent over the page. The failed bubble row uses it both as the
// background and as the colour readableOn adapts its text to, so the two must stay the same.
QColor failedFill(const Tokens& t) {
    return t.fade(t.accentFill(), 0.7);
}

} // namespace

TEST_F(ThemeTest, EveryTextReadsOnItsBackgroundInEveryAccentAndBrightness) {
    using T = const Tokens&;
    using S = const QVariantMap&;
    const Pair pairs[] = {
        {"strong on page", [](T t, S) { return t.strong(); }, [](T t, S) { return t.page(); }},
        {"strong on surface", [](T t, S) { return t.strong(); },
         [](T t, S) { return t.surface(); }},
        {"muted on page", [](T t, S) { return t.muted(); }, [](T t, S) { return t.page(); }},
        {"muted on surface", [](T t, S) { return t.muted(); }, [](T t, S) { return t.surface(); }},
        {"ink on page", [](T t, S) { return t.ink(); }, [](T t, S) { return t.page(); }},
        {"ink on surface", [](T t, S) { return t.ink(); }, [](T t, S) { return t.surface(); }},
        {"danger on page", [](T t, S) { return t.danger(); }, [](T t, S) { return t.page(); }},
        {"danger on surface", [](T t, S) { return t.danger(); },
         [](T t, S) { return t.surface(); }},
        {"own bubble text", [](T t, S) { return t.onAccentFill(); },
         [](T t, S) { return t.accentFill(); }},
        {"failed bubble text", [](T t, S) { return t.readableOn(t.onAccentFill(), failedFill(t)); },
         [](T t, S) { return failedFill(t); }},
        {"failed incoming-style text",
         [](T t, S) { return t.readableOn(t.strong(), t.fade(t.surface(), 0.7)); },
         [](T t, S) { return t.fade(t.surface(), 0.7); }},
        {"header icons", [](T, S s) { return role(s, "iconColour"); },
         [](T, S s) { return role(s, "surface"); }},
        {"icons on the page", [](T, S s) { return role(s, "iconColour"); },
         [](T, S s) { return role(s, "background"); }},
        {"filled button", [](T, S s) { return role(s, "onFilledButton"); },
         [](T, S s) { return role(s, "filledButton"); }},
        {"destructive button", [](T, S s) { return role(s, "onDangerButton"); },
         [](T, S s) { return role(s, "dangerButton"); }},
        {"text button", [](T, S s) { return role(s, "buttonLabel"); },
         [](T, S s) { return role(s, "dialogBackground"); }},
        {"tooltip", [](T, S s) { return role(s, "onTooltip"); },
         [](T, S s) { return role(s, "tooltipBackground"); }},
        {"pressed menu row", [](T, S s) { return role(s, "menuLabel"); },
         [](T, S s) {
             // A pressed row is tinted with its own label colour, so the stronger the overlay, the
             // closer the row comes to the text on it. At an overlay of 1 the two would be equal
             // and the contrast gone.
             QColor tint = role(s, "menuLabel");
             tint.setAlphaF(s.value("pressedOverlay").toDouble());
             return composite(tint, role(s, "menuBackground"));
         }},
        {"field text", [](T, S s) { return role(s, "fieldText"); },
         [](T, S s) { return role(s, "fieldFill"); }},
        {"field hint", [](T, S s) { return role(s, "fieldHint"); },
         [](T, S s) { return role(s, "fieldFill"); }},
        {"selected text", [](T, S s) { return role(s, "onSelection"); },
         [](T, S s) { return role(s, "selection"); }},
        {"dialog title", [](T, S s) { return role(s, "dialogTitle"); },
         [](T, S s) { return role(s, "dialogBackground"); }},
        {"dialog body", [](T, S s) { return role(s, "dialogBody"); },
         [](T, S s) { return role(s, "dialogBackground"); }},
        {"snack bar", [](T, S s) { return role(s, "onSnack"); },
         [](T, S s) { return role(s, "snackBackground"); }},
        {"selected chip", [](T, S s) { return role(s, "chipSelectedLabel"); },
         [](T, S s) { return role(s, "chipSelected"); }},
        {"selected navigation icon", [](T, S s) { return role(s, "navIconSelected"); },
         [](T, S s) { return role(s, "navIndicator"); }},
        {"safety banner", [](T t, S) { return t.onWarning(); },
         [](T t, S) { return t.warningFill(); }},
        {"initials", [](T t, S) { return t.onPastel(); }, [](T t, S) { return t.groupFill(); }},
        {"media caption", [](T t, S) { return t.onMediaMuted(); },
         [](T t, S) { return t.mediaBackdrop(); }},
    };
    // All pairs are measured under ten settings, five accents times two brightnesses. A failure
    // message names the pair, the accent, the brightness and both final colours, which is enough
    // to find the token to adjust.
    auto& tokens = Tokens::instance();
    for (int accent = 0; accent < 5; ++accent) {
        for (const bool dark : {false, true}) {
            // The accent is set before buildTheme so that the spec is made for it. The brightness
            // goes to buildTheme as an argument, but the token rows read the one in force, so
            // setDark has to come before the loop over the pairs.
            tokens.setAccent(AccentTheme(accent));
            const QVariantMap spec =
                buildTheme(dark ? Brightness::dark : Brightness::light).toMap();
            tokens.setDark(dark);
            for (const Pair& pair : pairs) {
                // Flattening runs from the bottom up: the background over the page first, then the
                // text over that result. Contrast is defined between opaque colours, so measuring
                // a translucent text directly would overstate or understate what is seen.
                const QColor background = composite(pair.background(tokens, spec), tokens.page());
                const QColor text = composite(pair.text(tokens, spec), background);
                EXPECT_GE(contrastRatio(text, background), kTextContrast)
                    << pair.name << ", " << accentName(AccentTheme(accent)).toStdString()
                    << (dark ? " dark: " : " light: ") << text.name().toStdString() << " on "
                    << background.name().toStdString();
            }
        }
    }
}

// Text that already has enough contrast comes back merely flattened; other text is shifted until
// it just passes. White on white has to darken and black on black has to lighten, so both
// directions are covered. Half-transparent white on black flattens to about 0xFF808080, a contrast
// of roughly 5.3, and is kept.
TEST_F(ThemeTest, ReadableOnKeepsAReadableTextAndMovesAnotherJustFarEnough) {
    struct Row {
        const char* name;
        QRgb text, background;
        // Says which check applies: true expects the flattened input unchanged, false expects a
        // changed colour close above the limit.
        bool kept;
    } rows[] = {
        {"strong on white", 0xFF22113D, 0xFFFFFFFF, true},
        {"white on the faded varnok fill", 0xFFFFFFFF, 0xFF936DDD, false},
        {"grey on grey", 0xFF888888, 0xFF777777, false},
        {"white on white", 0xFFFFFFFF, 0xFFFFFFFF, false},
        {"black on black", 0xFF000000, 0xFF000000, false},
        {"half-transparent white on black", 0x80FFFFFF, 0xFF000000, true},
    };
    const auto& t = Tokens::instance();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QColor text = QColor::fromRgba(row.text),
                     background = QColor::fromRgba(row.background);
        const QColor readable = t.readableOn(text, background);
        EXPECT_GE(contrastRatio(readable, background), kTextContrast);
        if (row.kept)
            EXPECT_EQ(readable, composite(text, background));
        else
            // Just past the line, not pushed to pure black or white when less does.
            EXPECT_LT(contrastRatio(readable, background), kTextContrast + 0.2);
    }
}

// The amount is the colour's share: 1 gives the colour itself, 0 the page, and black at 0.5 halves
// the page's channels, so a page red of 244 gives 122. The tolerance of 1 allows for rounding.
TEST_F(ThemeTest, FadeLaysAColourOverThePage) {
    const auto& t = Tokens::instance();
    const QColor fill = t.accentFill();
    EXPECT_EQ(t.fade(fill, 1).rgb(), fill.rgb());
    EXPECT_EQ(t.fade(fill, 0).rgb(), t.page().rgb());
    const QColor half = t.fade(QColor(Qt::black), 0.5);
    EXPECT_NEAR(half.red(), t.page().red() / 2, 1);
    // rgb() leaves alpha out of the comparisons above, so opacity is checked by itself. Callers
    // use a faded colour as a background and rely on it being solid.
    EXPECT_EQ(t.fade(fill, 0.7).alpha(), 255);
}

// Each icon is drawn at 48 by 48 pixels, two for each unit of the 24-unit grid, and judged by its
// pixels. A new name in iconNames is covered without touching this test.
TEST_F(ThemeTest, EveryIconDrawsInsideItsGridInTheColourAsked) {
    const QColor colour = QColor::fromRgba(0xFF6A2FD1);
    const QStringList names = iconNames();
    // A set drops duplicates, so the sizes differ as soon as one name is listed twice.
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()) << "a name twice";
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QSvgRenderer renderer(iconSvg(name, colour));
        // An assertion that stops the test, because the pixel counts of an SVG that failed to
        // parse would say nothing useful.
        ASSERT_TRUE(renderer.isValid());
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, 48, 48));
        // Painting has to be finished before the pixels are read.
        painter.end();
        int inked = 0, edge = 0, exact = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                const QColor p = image.pixelColor(x, y);
                if (p.alpha() == 0)
                    continue;
                ++inked;
                // Any ink in the outermost ring of pixels counts, even a faint antialiased one,
                // since it suggests a shape that runs past the grid and is cut off.
                edge += x == 0 || y == 0 || x == 47 || y == 47;
                // Only fully opaque pixels can be compared exactly. Antialiased ones have partial
                // alpha, and premultiplied storage rounds their colour.
                exact += p.alpha() == 255 && p.rgb() == colour.rgb();
            }
        // Something drawn, nothing cut off at the grid's edge, and solid where it is solid.
        EXPECT_GT(inked, 40);
        EXPECT_EQ(edge, 0);
        EXPECT_GT(exact, 10);
    }
    // An unknown name gives empty data instead of a placeholder drawing, and iconKnown lets a
    // caller ask beforehand.
    EXPECT_TRUE(iconSvg("no-such-icon", colour).isEmpty());
    EXPECT_FALSE(iconKnown("no-such-icon"));
}

TEST_F(ThemeTest, OnlyIconsThatPointTheReadingWayTurnInRightToLeft) {
    // The comparison runs over all names, so it fails both when a listed icon stops turning and
    // when an unlisted one starts to. A new directional icon has to be added to this list.
    for (const QString& name : iconNames())
        EXPECT_EQ(iconDirectional(name),
                  QStringList({"back", "forward", "reply", "send", "chevron-end", "open-external"})
                      .contains(name))
            << name.toStdString();
    // An icon is flipped when it is both mirrored and directional. Mirroring stays on while the
    // name changes from "back" to "close", so the name alone decides the second result.
    IconItem icon;
    icon.setName("back");
    icon.setMirrored(true);
    EXPECT_TRUE(icon.flipped());
    icon.setName("close");
    EXPECT_FALSE(icon.flipped());
}

// The header icons once came out black on the dark surface: an icon without a colour of its own
// takes the strong text colour of the brightness in force.
TEST_F(ThemeTest, AnIconWithoutItsOwnColourFollowsTheStrongTextColour) {
    // The icon is created in light and then asked again in dark, so a colour copied at
    // construction would fail. Its own colour wins once set.
    IconItem icon;
    EXPECT_EQ(icon.color(), Tokens::instance().strong());
    Tokens::instance().setDark(true);
    EXPECT_EQ(icon.color().rgba(), 0xFFF3EFFAu);
    EXPECT_GE(contrastRatio(icon.color(), Tokens::instance().surface()), kTextContrast);
    icon.setColor(Qt::red);
    EXPECT_EQ(icon.color(), QColor(Qt::red));
    // Resetting has to bring back the following of the tokens, not white, black or the last colour
    // set.
    icon.resetColor();
    EXPECT_EQ(icon.color().rgba(), 0xFFF3EFFAu);
}

namespace {

// Reads a property of one of a control's parts, such as its background. A missing part gives an
// invalid QVariant, so the comparison fails without a null dereference, but the control itself
// must exist.
QVariant styled(QObject* control, const char* part, const char* property) {
    auto* item = control->property(part).value<QQuickItem*>();
    return item ? item->property(property) : QVariant();
}

// Searches depth first, starting with the item itself, and returns the first icon met or null. A
// control's icon sits somewhere inside its content, at a depth the test need not know.
QQuickItem* iconIn(QQuickItem* item) {
    if (qobject_cast<IconItem*>(item))
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = iconIn(child))
            return found;
    return nullptr;
}

} // namespace

// Dialogs, menus, tooltips, fields and buttons once came in Qt's own grey, blue and yellow: each
// takes its shape and colours from the theme of the brightness in force, and the header icons
// draw in the strong text colour, also on the dark surface.
TEST_F(ThemeTest, EveryControlTakesTheThemesShapesAndColoursInBothBrightnesses) {
    registerThemeTypes();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Brightness and theme are set before the harness loads the QML, so the bindings start out
        // with the right values. A fresh harness for each brightness avoids waiting for a frame as
        // an accent change must.
        Tokens::instance().setDark(dark);
        AppTheme::instance().apply(dark);
        const QVariantMap s = AppTheme::instance().spec();
        auto colour = [&](const char* key) { return s.value(key).value<QColor>(); };
        kit::QmlHarness ui(kit::QmlSource::file(THEME_QML_DIR "/StyleProbe.qml"), {},
                           QSize(400, 400));
        struct Row {
            // A plain QObject, because Qt Quick popups are not items. That is also why the dialog,
            // menu and tip are taken from properties of the root instead of being looked up with
            // find.
            QObject* control;
            const char* part;
            const char* property;
            QVariant expected;
        } rows[] = {
            {ui.find("filled"), "background", "color", colour("filledButton")},
            {ui.find("filled"), "background", "radius", s.value("buttonRadius")},
            {ui.find("outlined"), "background", "color", QColor(Qt::transparent)},
            {ui.find("destructive"), "background", "color", colour("dangerButton")},
            {ui.find("field"), "background", "color", colour("fieldFill")},
            {ui.find("field"), "background", "radius", s.value("fieldRadius")},
            {ui.root()->property("dialog").value<QObject*>(), "background", "color",
             colour("dialogBackground")},
            {ui.root()->property("dialog").value<QObject*>(), "background", "radius",
             s.value("dialogRadius")},
            {ui.root()->property("menu").value<QObject*>(), "background", "color",
             colour("menuBackground")},
            {ui.root()->property("menu").value<QObject*>(), "background", "radius",
             s.value("menuRadius")},
            {ui.root()->property("tip").value<QObject*>(), "background", "color",
             colour("tooltipBackground")},
            {ui.find("tabs"), "background", "color", colour("surface")},
        };
        for (const Row& row : rows) {
            const QVariant got = styled(row.control, row.part, row.property);
            // The expected value's type picks the comparison. Colours are compared as QColor and
            // the rest as doubles, since a radius may arrive from QML as an integer or a real.
            if (row.expected.metaType() == QMetaType::fromType<QColor>())
                EXPECT_EQ(got.value<QColor>(), row.expected.value<QColor>())
                    << row.control->objectName().toStdString() << " " << row.part;
            else
                EXPECT_DOUBLE_EQ(got.toDouble(), row.expected.toDouble())
                    << row.control->objectName().toStdString() << " " << row.part;
        }
        for (const auto& [name, width, line] :
             {std::tuple{"outlined", "outlineWidth", "buttonOutline"},
              std::tuple{"field", "fieldBorderWidth", "fieldBorder"}}) {
            // A border is an object of its own behind the background's property, so its width and
            // colour take a second step. The assertion below keeps a missing border from being
            // dereferenced.
            auto* border = styled(ui.find(name), "background", "border").value<QObject*>();
            ASSERT_NE(border, nullptr) << name;
            EXPECT_DOUBLE_EQ(border->property("width").toDouble(), s.value(width).toDouble())
                << name;
            EXPECT_EQ(border->property("color").value<QColor>(), colour(line)) << name;
        }

        // Tabs once came in Qt's grey with white labels: the chosen one reads strong, the others
        // muted, both readable on the bar.
        for (const auto& [name, key] :
             {std::pair{"tab-on", "onSurface"}, std::pair{"tab-off", "muted"}}) {
            // Tab labels are checked twice: against the theme's key, and for contrast with the
            // bar, because a right key could still hold an unreadable colour.
            const QColor label = ui.find(name)->property("labelColour").value<QColor>();
            EXPECT_EQ(label, colour(key)) << name;
            EXPECT_GE(contrastRatio(label, colour("surface")), kTextContrast) << name;
        }

        QQuickItem* back = iconIn(ui.find("back"));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->property("color").value<QColor>(), colour("iconColour"));
        // The chevron's point, at (8, 12) of its 24 grid, is drawn in that colour.
        const QColor drawn = ui.pixel(back, 8.5 * back->width() / 24, 12 * back->height() / 24);
        // Reads the rendered pixel, since a right property does not prove that the icon was drawn
        // with it. Grid units are scaled to the item's size: at a width of 48, 8.5 becomes 17 and
        // 12 becomes 24. Contrast is tested instead of equality because antialiasing may blend the
        // pixel with the surface.
        EXPECT_GE(contrastRatio(drawn, colour("surface")), kTextContrast)
            << drawn.name().toStdString();
    }
}

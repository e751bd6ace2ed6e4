// The filter editor: its decisions through the model (tabs per opener and flag, panel rows per
// age band, reset, placement, the text dialog, the face search over the real face channel), the
// page offscreen driven by its keys, and the opener's result through the navigator.
#include "filters/face_points.h"
#include "filters/filter_editor.h"
#include "filters/filter_strips.h"
#include "filters/filter_texts.h"
#include "kit/await.h"
#include "kit/face_fixture.h"
#include "kit/fake_face_detector.h"
#include "kit/qml_harness.h"
#include "kit/scoped_env.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n_locale.h"
#include "platform/native_channels.h"
#include "shell/app_navigator.h"
#include "theme/theme_types.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Gives the encoded bytes of a one-colour picture, since the editor takes file bytes and not a
// QImage. PNG keeps the exact pixel size, which the shape and face-search tests compute with.
QByteArray pngOf(int w, int h, QColor colour = QColor(120, 140, 160)) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The looked-up table is dereferenced without a check, so the language has to be one the chat
// strings cover.
FilterTexts chatTexts(const char* language = "en") {
    return FilterTexts::chat(*lookupChatL10n(Locale(language)));
}

// The smallest inputs a screen opens with: a 4:3 picture and the English chat words. Age band,
// starting edits, shape and allowText keep their defaults, so a test sets just the fields it is
// about. Without an age band the beauty sliders stay hidden.
FilterEditorInputs inputsFor(QByteArray picture = pngOf(400, 300)) {
    FilterEditorInputs in;
    in.picture = std::move(picture);
    in.texts = chatTexts();
    return in;
}

// Keeps the order of the tabs, so comparing with a list checks their order as well as their
// presence.
QStringList tabNames(const FilterEditorScreen& s) {
    QStringList names;
    for (const QVariant& t : s.tabs())
        names.append(t.toMap().value("name").toString());
    return names;
}

// Lists the rows of the open panel from top to bottom. A row without a key stands under its kind,
// so it still takes a place in the list and an unexpected one makes the comparison fail.
QStringList rowKeys(const FilterEditorScreen& s) {
    QStringList keys;
    for (const QVariant& r : s.rows()) {
        const QVariantMap row = r.toMap();
        const QString key = row.value("key").toString();
        keys.append(key.isEmpty() ? row.value("kind").toString() : key);
    }
    return keys;
}

// Gives the first row with this key, or an empty map. Values missing from a map read as 0, so a
// check for a non-zero number also proves that the row is there.
QVariantMap rowOf(const FilterEditorScreen& s, const QString& key) {
    for (const QVariant& r : s.rows())
        if (r.toMap().value("key") == key)
            return r.toMap();
    return {};
}

struct TabCase {
    bool allowText;
    bool harness;
    QStringList tabs;
};

// Crosses the two switches that decide the tabs: allowText from the opener adds "text", and the
// harness variable adds "face" between "adjust" and "stickers".
TEST(FilterEditorTabs, TheTabSetFollowsTheOpenerAndTheHarness) {
    const TabCase cases[] = {
        {true, false, {"looks", "adjust", "stickers", "frames", "text"}},
        {false, false, {"looks", "adjust", "stickers", "frames"}},
        {true, true, {"looks", "adjust", "face", "stickers", "frames", "text"}},
        {false, true, {"looks", "adjust", "face", "stickers", "frames"}},
    };
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.tabs.join(',').toStdString());
        // Declared outside the branches so that the set or unset variable holds from before the
        // screen is built until the end of this pass. ScopedEnv is built in place because the two
        // branches pass different values.
        std::optional<kit::ScopedEnv> env;
        if (c.harness)
            env.emplace("VARNOK_TEST_HARNESS", "1");
        else
            env.emplace("VARNOK_TEST_HARNESS", kit::unset);
        FilterEditorInputs in = inputsFor();
        in.allowText = c.allowText;
        FilterEditorScreen screen(std::move(in));
        EXPECT_EQ(tabNames(screen), c.tabs);
        EXPECT_EQ(screen.tabName(), QStringLiteral("looks"));
        // A tab that is not offered cannot be chosen.
        screen.chooseTab(QStringLiteral("text"));
        EXPECT_EQ(screen.tabName(), c.allowText ? QStringLiteral("text") : QStringLiteral("looks"));
        screen.chooseTab(QStringLiteral("face"));
        // Compared as a yes or no because a refused choice leaves the tab that was open before:
        // "text" where the opener allows it, "looks" where it does not.
        EXPECT_EQ(screen.tabName() == QLatin1String("face"), c.harness);
    }
}

// One age band with the rows it should see on the adjust and face tabs. An empty band means that
// the opener gave none, which is treated like "teen".
struct BandCase {
    std::optional<QString> band;
    QStringList adjust;
    QStringList face;
};

TEST(FilterEditorPanels, BeautyRowsOnlyForAdultsAndStartingAmountsDropForOthers) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    // Answers the face search but is given no faces, which is why "fx-no-face" stands in the three
    // expected face lists.
    kit::FakeFaceDetector detector(NativeChannels::instance());
    const QStringList plainAdjust{"fx-light", "fx-contrast", "fx-warmth"};
    const BandCase cases[] = {
        {QStringLiteral("adult"),
         plainAdjust + QStringList{"fx-smooth", "fx-smooth-hint"},
         {"faces", "fx-no-face", "fx-eyes", "fx-slim", "fx-warp-hint", "fx-face-privacy"}},
        {QStringLiteral("teen"), plainAdjust, {"faces", "fx-no-face", "fx-face-privacy"}},
        {std::nullopt, plainAdjust, {"faces", "fx-no-face", "fx-face-privacy"}},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.band.value_or("none").toStdString());
        // The starting edits already carry smoothing, eyes and slim, as if made earlier by an
        // adult, so the test can see them dropped. The sticker is there to show that only the
        // beauty amounts go.
        FilterEdits start;
        start.smooth = 0.5;
        start.face.sticker = QStringLiteral("glasses");
        start.face.eyes = 0.4;
        start.face.slim = 0.3;
        FilterEditorInputs in = inputsFor();
        in.initial = start;
        in.ageBand = c.band;
        FilterEditorScreen screen(std::move(in));
        const bool adult = c.band == QLatin1String("adult");
        // Read before a tab is chosen: the amounts are dropped while the screen is being built,
        // not when a panel is opened.
        EXPECT_EQ(screen.edits().smooth, adult ? 0.5 : 0.0);
        EXPECT_EQ(screen.edits().face.eyes, adult ? 0.4 : 0.0);
        EXPECT_EQ(screen.edits().face.sticker, QStringLiteral("glasses")) << "the sticker stays";

        screen.chooseTab(FilterEditorScreen::Tab::adjust);
        EXPECT_EQ(rowKeys(screen), c.adjust);
        screen.chooseTab(FilterEditorScreen::Tab::face);
        // While the search runs the panel holds a searching row, so the rows are compared only
        // after the answer has come.
        kit::eventually([&] { return screen.facesSearched(); });
        EXPECT_EQ(rowKeys(screen), c.face);

        // A hidden slider cannot be moved from outside either.
        screen.setSlider(QStringLiteral("fx-slim"), 0.9);
        screen.done();
        ASSERT_TRUE(screen.result());
        // For the adult the slider's 0.9 replaces the starting 0.3. For the others 0.0 shows two
        // things at once: the starting 0.3 was dropped and the later 0.9 was ignored.
        EXPECT_EQ(screen.result()->face.slim, adult ? 0.9 : 0.0);
        EXPECT_EQ(screen.result()->smooth, adult ? 0.5 : 0.0);
    }
}

// Follows the strength row as a look is chosen and cleared, then the limits of the adjust sliders,
// which run from -1 to 1 while strength starts at 0.
TEST(FilterEditorPanels, StrengthShowsWhileALookIsChosenAndSlidersShowClampedValues) {
    FilterEdits start;
    start.adjust.light = -1;
    FilterEditorInputs in = inputsFor();
    in.initial = start;
    FilterEditorScreen screen(std::move(in));
    EXPECT_EQ(rowKeys(screen), QStringList{"looks"});
    // Chip 0 of the strip means no look, so chip n stands for entry n - 1 of the list: 2 gives the
    // second look, "cool".
    screen.lookStrip().tap(2);
    EXPECT_EQ(screen.edits().look, QStringLiteral("cool"));
    EXPECT_EQ(rowKeys(screen), (QStringList{"looks", "fx-strength"}));
    screen.setSlider(QStringLiteral("fx-strength"), 0.4);
    EXPECT_EQ(rowOf(screen, "fx-strength").value("value").toDouble(), 0.4);
    EXPECT_EQ(rowOf(screen, "fx-strength").value("from").toDouble(), 0.0);
    screen.lookStrip().tap(0);
    EXPECT_FALSE(screen.edits().look);
    EXPECT_EQ(rowKeys(screen), QStringList{"looks"});

    screen.chooseTab(FilterEditorScreen::Tab::adjust);
    EXPECT_EQ(rowOf(screen, "fx-light").value("from").toDouble(), -1.0);
    EXPECT_EQ(rowOf(screen, "fx-light").value("value").toDouble(), -1.0);
    // Far above the range, so the model has to bring it down to 1.0 itself; the call does not pass
    // through a slider that would limit it.
    screen.setSlider(QStringLiteral("fx-warmth"), 7);
    EXPECT_EQ(screen.edits().adjust.warmth, 1.0);
    EXPECT_EQ(screen.edits().adjust.light, -1.0) << "copyWith keeps the others";
    // The revision goes up when the edits change, so an equal number before and after shows that
    // the call was ignored. NaN needs its own refusal because comparisons with it are false and it
    // would slip through an ordinary clamp.
    const int before = screen.revision();
    screen.setSlider(QStringLiteral("fx-warmth"), std::nan(""));
    EXPECT_EQ(screen.revision(), before) << "a non-number changes nothing";
}

// Walks through the ways the reset button turns on and off: adding a sticker and resetting, then
// choosing a frame and taking it off again by hand.
TEST(FilterEditorReset, EnabledOnlyWhileTheEditsChangeSomethingAndItKeepsTabAndShape) {
    FilterEditorInputs in = inputsFor();
    in.aspect = 0.5;
    FilterEditorScreen screen(std::move(in));
    EXPECT_FALSE(screen.resetEnabled()) << "a fresh screen without starting edits";
    screen.chooseTab(FilterEditorScreen::Tab::stickers);
    screen.addSticker(QStringLiteral("star"));
    EXPECT_TRUE(screen.resetEnabled());
    EXPECT_EQ(screen.selected(), 0);
    const int before = screen.revision();
    screen.reset();
    EXPECT_FALSE(screen.resetEnabled());
    EXPECT_TRUE(screen.edits().items.empty());
    EXPECT_FALSE(screen.selected());
    // Clearing the items and the selection together counts as one change, so the revision moves by
    // exactly one.
    EXPECT_EQ(screen.revision(), before + 1);
    EXPECT_EQ(screen.tabName(), QStringLiteral("stickers"));
    EXPECT_EQ(screen.aspect(), 0.5);

    screen.chooseTab(FilterEditorScreen::Tab::frames);
    // Index 0 is the chip for no frame, so 2 is the second frame of the list, "film".
    screen.chooseFrame(2);
    EXPECT_EQ(screen.edits().frame, QStringLiteral("film"));
    EXPECT_TRUE(screen.resetEnabled());
    screen.chooseFrame(2);
    EXPECT_EQ(screen.edits().frame, QStringLiteral("film")) << "the selected chip keeps it";
    // Collects the keys of the chips marked as selected. Comparing the whole list shows that
    // "film" is marked and that no second chip is.
    QStringList chosen;
    for (const QVariant& f : screen.frames())
        if (f.toMap().value("selected").toBool())
            chosen.append(f.toMap().value("key").toString());
    EXPECT_EQ(chosen, QStringList{"fx-frame-film"});
    screen.chooseFrame(0);
    EXPECT_FALSE(screen.edits().frame);
    // Taking the frame off by hand leaves the edits empty again, and that alone disables the
    // button; reset need not have been pressed.
    EXPECT_FALSE(screen.resetEnabled());
}

// Adds items one after another and follows their heights, then goes through the ways out of the
// text dialog, and ends with removing.
TEST(FilterEditorPlacing, NewItemsStepDownOverAllItemsAndTheTextDialogAddsOnlyRealText) {
    FilterEditorScreen screen(inputsFor());
    screen.chooseTab(FilterEditorScreen::Tab::text);
    const QStringList words{"one", "two", "three", "four", "five", "six"};
    for (const QString& w : words) {
        screen.openTextDialog();
        screen.finishText(QStringLiteral("  ") + w + QStringLiteral(" "));
    }
    std::vector<double> ys;
    for (const PlacedItem& item : screen.edits().items)
        ys.push_back(item.y);
    // A text goes to 0.30 + 0.08 × (items before it, modulo 5). The fifth has four before it and
    // lands at 0.62; the sixth has five, so it starts over at 0.30. Six words are the fewest that
    // show the wrap.
    const std::vector<double> want{0.30, 0.38, 0.46, 0.54, 0.62, 0.30};
    ASSERT_EQ(ys.size(), want.size());
    for (size_t i = 0; i < ys.size(); ++i)
        EXPECT_NEAR(ys[i], want[i], 1e-12) << i;
    EXPECT_EQ(screen.edits().items[0].text, QStringLiteral("one")) << "trimmed";
    // A new item becomes the selected one, so after six texts the selection is index 5.
    EXPECT_EQ(screen.selected(), 5);

    // Stickers count the texts too: six items before, so the next is at 0.45 + 0.04 × 2.
    screen.addSticker(QStringLiteral("heart"));
    EXPECT_NEAR(screen.edits().items.back().y, 0.53, 1e-12);
    screen.addSticker(QStringLiteral("no-such"));
    // Still the six texts and the heart: a sticker name outside the list is ignored.
    EXPECT_EQ(screen.edits().items.size(), 7u);

    const size_t n = screen.edits().items.size();
    screen.openTextDialog();
    // Only spaces, which trimming turns into an empty text.
    screen.finishText(QStringLiteral("    "));
    screen.openTextDialog();
    // Picks a colour and then dismisses, so that the next opening can show that the choice was not
    // carried over.
    screen.chooseTextColor(5);
    screen.dismissText();
    EXPECT_FALSE(screen.textDialogOpen());
    EXPECT_EQ(screen.edits().items.size(), n) << "blank or dismissed adds nothing";

    screen.openTextDialog();
    QStringList chosen;
    for (const QVariant& c : screen.textColors())
        if (c.toMap().value("chosen").toBool())
            chosen.append(c.toMap().value("key").toString());
    EXPECT_EQ(chosen, QStringList{"fx-text-color-ffffffff"}) << "white again on opening";
    screen.chooseTextColor(3);
    const QString hundred(100, QLatin1Char('x'));
    screen.finishText(hundred);
    EXPECT_EQ(screen.edits().items.back().text, hundred);
    // The colour at index 3 of the row, chosen after the dialog had gone back to white, so it is
    // the last choice before finishing that counts.
    EXPECT_EQ(screen.edits().items.back().argb(), 0xFF2EC4B6u);
    EXPECT_EQ(screen.edits().items.back().size, 0.08);

    // Remove takes the selected one; a stale index only clears the selection.
    screen.remove();
    // The long text had made n + 1 items and was selected as the newest, so removing it brings the
    // count back to n.
    EXPECT_EQ(screen.edits().items.size(), n);
    EXPECT_FALSE(screen.removeVisible());
    // With n at 7 the last index is 6, and this one is 11. Remove must check the index against the
    // list before it erases.
    screen.gestures().select(int(n) + 4);
    screen.remove();
    EXPECT_EQ(screen.edits().items.size(), n);
    EXPECT_FALSE(screen.selected());
}

// The three sources of the shape in their order of precedence: the opener's aspect, then the
// measured picture, then 0.75.
TEST(FilterEditorPicture, TheBoxTakesTheGivenShapeOrTheMeasuredOneOrThreeToFour) {
    FilterEditorInputs given = inputsFor(pngOf(400, 300));
    given.aspect = 0.5625;
    // The picture itself is 4:3, so getting 0.5625 back shows that the opener's value wins over
    // the measured one.
    EXPECT_EQ(FilterEditorScreen(std::move(given)).aspect(), 0.5625);
    EXPECT_DOUBLE_EQ(FilterEditorScreen(inputsFor(pngOf(400, 300))).aspect(), 400.0 / 300.0);
    // Bytes that do not decode give no size to measure. The screen is still built and falls back
    // to 3:4.
    EXPECT_EQ(FilterEditorScreen(inputsFor(QByteArray("not a picture"))).aspect(), 0.75);
    // 3000 wide is scaled by 0.48 to 1440, and the height follows from 1000 to 480. The shape is
    // 3.0 before and after, so shrinking for display does not alter the box.
    FilterEditorScreen wide(inputsFor(pngOf(3000, 1000)));
    EXPECT_EQ(wide.display().width(), 1440) << "decoded for display at 1440 wide";
    EXPECT_EQ(wide.display().height(), 480);
    EXPECT_DOUBLE_EQ(wide.aspect(), 3.0);
}

TEST(FilterEditorFaces, TheSearchAsksOnceAtMost480AndNoAnswerMeansNoFace) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    {
        // Lives only in this block. The screen built after the block then asks on a channel that
        // has lost its handler, while the harness flag outside still offers the face tab.
        kit::FakeFaceDetector detector(NativeChannels::instance());
        detector.imageFaces = {kit::uprightFacePoints()};
        // 1200 × 900 is wider than the search takes, so it is sent at 0.4 of its size: 480 × 360,
        // as read back from the detector below.
        FilterEditorInputs in = inputsFor(pngOf(1200, 900));
        // Without the adult band the eyes slider used further down would be ignored and the
        // picture would not warp.
        in.ageBand = QStringLiteral("adult");
        FilterEditorScreen screen(std::move(in));
        screen.chooseTab(FilterEditorScreen::Tab::face);
        // The answer arrives through the event loop, so straight after choosing the tab the search
        // is still open and its row can be seen.
        EXPECT_TRUE(screen.searching());
        EXPECT_TRUE(rowKeys(screen).contains("fx-face-searching"));
        kit::eventually([&] { return screen.facesSearched(); });
        EXPECT_FALSE(screen.searching());
        EXPECT_EQ(screen.faces().size(), 1);
        EXPECT_FALSE(rowKeys(screen).contains("fx-no-face"));
        EXPECT_EQ(detector.imageWidth, 480);
        EXPECT_EQ(detector.imageHeight, 360);

        EXPECT_FALSE(screen.warping()) << "a face but no amount";
        screen.setSlider(QStringLiteral("fx-eyes"), 0.6);
        // Warping needs both a found face and an amount above zero; the face alone was not enough
        // two steps earlier.
        EXPECT_TRUE(screen.warping());
        screen.faceStrip().tap(1);
        EXPECT_EQ(screen.edits().face.sticker, QStringLiteral("glasses"));
        EXPECT_EQ(screen.edits().face.eyes, 0.6) << "the strip keeps the amounts";

        screen.chooseTab(FilterEditorScreen::Tab::looks);
        screen.chooseTab(FilterEditorScreen::Tab::face);
        // The condition is never true, so this simply runs the event loop for 50 ms. A second
        // request caused by coming back to the tab would reach the detector in that time and be
        // counted.
        kit::eventually([] { return false; }, 50ms);
        EXPECT_EQ(detector.calls.count("image"), 1) << "at most once per screen";
    }
    // No handler on the channel: the failure is no face, and it is not asked again.
    FilterEditorScreen screen(inputsFor());
    screen.chooseTab(FilterEditorScreen::Tab::face);
    kit::eventually([&] { return screen.facesSearched(); });
    // The failed call still ends the search, so the page moves on from the searching row to the
    // one for no face.
    EXPECT_TRUE(screen.faces().isEmpty());
    EXPECT_TRUE(rowKeys(screen).contains("fx-no-face"));
}

// The page itself: keys, the wiring of every control, and the dialog.
struct FilterEditorPage : ::testing::Test {
    // Owned by the fixture because the page holds only a plain pointer to it. The harness is a
    // local of the test body and goes first, so the model outlives the page.
    std::unique_ptr<FilterEditorScreen> screen;
    FilterEditorPage() {
        registerThemeTypes();
        registerFiltersQml();
    }
    // Wide enough that every chip of the sideways rows is made.
    std::unique_ptr<kit::QmlHarness> show(FilterEditorInputs in, QSize size = QSize(1400, 900)) {
        // Replaces the model of an earlier call, so a test must not call show again while it still
        // holds the first page.
        screen = std::make_unique<FilterEditorScreen>(std::move(in));
        return std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/filters/FilterEditorScreen.qml")),
            QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(screen.get())}},
            size);
    }
};

TEST_F(FilterEditorPage, EveryControlReachesTheModelByItsKey) {
    // Fixes the tab list whatever the surrounding run has set: with the variable unset there is no
    // face tab.
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", kit::unset);
    auto ui = show(inputsFor());
    QStringList tabs;
    for (QQuickItem* t : ui->findAll("fx-tab-"))
        tabs.append(t->objectName());
    EXPECT_EQ(tabs, (QStringList{"fx-tab-looks", "fx-tab-adjust", "fx-tab-stickers",
                                 "fx-tab-frames", "fx-tab-text"}));
    EXPECT_FALSE(ui->find("fx-reset")->isEnabled());
    EXPECT_EQ(ui->find("fx-done")->property("text").toString(), QStringLiteral("Done"));
    // The twelve looks and the chip for no look.
    EXPECT_EQ(ui->findAll("fx-look-").size(), 13);

    ui->click(ui->find("fx-tab-stickers"));
    EXPECT_EQ(ui->findAll("fx-sticker-").size(), 10);
    ui->click(ui->find("fx-sticker-crown"));
    ASSERT_EQ(screen->edits().items.size(), 1u);
    EXPECT_TRUE(ui->find("fx-reset")->isEnabled());
    // The button follows the model through the page, so its appearance is waited for rather than
    // read at once.
    ui->waitUntil([&] { return ui->find("fx-remove")->isVisible(); });

    // A tap on empty picture clears the selection; on the sticker it selects it again.
    QQuickItem* canvas = ui->find("fx-canvas");
    EXPECT_NEAR(canvas->width() / canvas->height(), screen->aspect(), 0.01);
    screen->tap(5, 5);
    EXPECT_FALSE(screen->selected());
    // Tap takes canvas pixels while items are stored as shares of the picture. The first sticker
    // sits at 0.5 across and 0.45 down, which is turned into pixels here.
    screen->tap(canvas->width() * 0.5, canvas->height() * 0.45);
    EXPECT_EQ(screen->selected(), 0);
    ui->click(ui->find("fx-remove"));
    EXPECT_TRUE(screen->edits().items.empty());

    ui->click(ui->find("fx-tab-frames"));
    ui->click(ui->find("fx-frame-glow"));
    EXPECT_EQ(screen->edits().frame, QStringLiteral("glow"));

    ui->click(ui->find("fx-tab-text"));
    ui->click(ui->find("fx-add-text"));
    EXPECT_TRUE(screen->textDialogOpen());
    // The field gets the focus some time after the dialog opens, and keys typed before that would
    // go elsewhere.
    ui->waitUntil([&] { return ui->find("fx-text-field")->hasActiveFocus(); });
    ui->type(ui->find("fx-text-field"), QStringLiteral("Hello"));
    // The key ends in the colour as alpha, red, green and blue in hex, the same number that the
    // finished text is checked for below.
    ui->click(ui->find("fx-text-color-ff3a86ff"));
    ui->click(ui->find("fx-text-ok"));
    ASSERT_EQ(screen->edits().items.size(), 1u);
    EXPECT_EQ(screen->edits().items[0].text, QStringLiteral("Hello"));
    EXPECT_EQ(screen->edits().items[0].argb(), 0xFF3A86FFu);

    // At this point the edits hold the glow frame and the text, so reset has both kinds to clear.
    ui->click(ui->find("fx-reset"));
    EXPECT_TRUE(screen->edits().isEmpty());
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

// Two fingers spread apart and turned on the picture reach the controller as the gesture's own
// scale and turn; a mouse drag moves the selected sticker.
TEST_F(FilterEditorPage, TouchAndMouseOnThePictureReachTheController) {
    auto ui = show(inputsFor());
    screen->addSticker(QStringLiteral("star"));
    QQuickItem* canvas = ui->find("fx-canvas");
    // Items are placed relative to the canvas, but test events take window coordinates, so the
    // sticker's place is mapped to the scene first.
    const QPointF centre =
        canvas->mapToScene(QPointF(canvas->width() * 0.5, canvas->height() * 0.45));
    const double before = screen->edits().items[0].size;

    const std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
    // Both fingers are chained in one statement because the sequence is sent when the temporary
    // ends. Two statements would send two events with one new finger each.
    QTest::touchEvent(ui->window(), touch.get())
        .press(0, (centre + QPointF(-20, 0)).toPoint())
        .press(1, (centre + QPointF(20, 0)).toPoint());
    // Each finger moves from 20 to 60 pixels off the centre, so their distance grows from about 40
    // to 120. The right one also sinks by 10 while the left one rises, a clockwise turn of roughly
    // 0.16 radians.
    for (int step = 1; step <= 10; ++step)
        QTest::touchEvent(ui->window(), touch.get())
            .move(0, (centre + QPointF(-20 - 4 * step, -step)).toPoint())
            .move(1, (centre + QPointF(20 + 4 * step, step)).toPoint());
    QTest::touchEvent(ui->window(), touch.get())
        .release(0, (centre + QPointF(-60, -10)).toPoint())
        .release(1, (centre + QPointF(60, 10)).toPoint());
    // The handler starts past its drag threshold, so only the direction is certain.
    const PlacedItem& pinched = screen->edits().items[0];
    // The fingers spread about threefold; 1.2 leaves room for the part of the movement used up
    // before the handler starts.
    EXPECT_GT(pinched.size / before, 1.2) << "spread fingers grow the sticker";
    EXPECT_GT(pinched.rotation, 0.0) << "turned clockwise";
    EXPECT_LT(pinched.rotation, 0.4);

    // Read anew after the pinch, which may have shifted the sticker, so that only the mouse drag
    // is measured.
    const double x = screen->edits().items[0].x;
    QTest::mousePress(ui->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(ui->window(), (centre + QPointF(6 * step, 0)).toPoint());
    QTest::mouseRelease(ui->window(), Qt::LeftButton, Qt::NoModifier,
                        (centre + QPointF(60, 0)).toPoint());
    // The position is a share of the width, so it is multiplied back into pixels. The drag covers
    // ten steps of 6, and the 12 pixels of tolerance allow for the start threshold.
    EXPECT_NEAR((screen->edits().items[0].x - x) * canvas->width(), 60, 12);
    EXPECT_EQ(screen->selected(), 0);
}

TEST_F(FilterEditorPage, TheClipEditorsScreenHasDiscoverWordsAndNoTextTab) {
    FilterEditorInputs in = inputsFor();
    in.texts = FilterTexts::discover(*lookupDiscoverL10n(Locale("ar")));
    in.allowText = false;
    auto ui = show(std::move(in));
    EXPECT_TRUE(ui->findAll("fx-tab-text").isEmpty());
    // Compared with the Arabic table itself instead of a written-out word, so a changed
    // translation does not break the test.
    EXPECT_EQ(ui->find("fx-done")->property("text").toString(),
              FilterTexts::discover(*lookupDiscoverL10n(Locale("ar"))).done);
    ui->click(ui->find("fx-tab-adjust"));
    EXPECT_TRUE(ui->findAll("fx-smooth").isEmpty()) << "no age band: no beauty";
    EXPECT_EQ(ui->findAll("fx-light").size(), 1);
}

// Opens the editor twice through the navigator with the same inputs, leaving once by done and once
// by pop, and awaits what the opener gets.
TEST(FilterEditorOpener, DoneHandsBackTheEditsAndEveryOtherWayOutNone) {
    AppNavigator navigator;
    FilterEdits start;
    start.look = QStringLiteral("warm");
    FilterEditorInputs in = inputsFor();
    in.initial = start;

    // The screen is already on top when the call returns; only the result is outstanding. The task
    // is kept and awaited after the test has acted on the screen.
    auto opening = openFilterEditor(navigator, in);
    ASSERT_EQ(navigator.topKind(), QStringLiteral("filterEditor"));
    auto* screen = qobject_cast<FilterEditorScreen*>(navigator.top());
    ASSERT_NE(screen, nullptr);
    screen->setSlider(QStringLiteral("fx-strength"), 0.5);
    screen->done();
    // No page is shown here that could report the removal, so the test does it before it waits for
    // the result.
    navigator.removed(screen);
    const std::optional<FilterEdits> done = kit::await(std::move(opening), 5s);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->look, QStringLiteral("warm"));
    EXPECT_EQ(done->strength, 0.5);
    EXPECT_EQ(start.strength, 1.0) << "the opener's edits are not touched";

    auto leaving = openFilterEditor(navigator, in);
    auto* second = qobject_cast<FilterEditorScreen*>(navigator.top());
    ASSERT_NE(second, nullptr);
    // Changes something before leaving, so the empty result shows that the edits were discarded
    // and not merely that there were none.
    second->addSticker(QStringLiteral("sun"));
    navigator.pop(second);
    navigator.removed(second);
    EXPECT_FALSE(kit::await(std::move(leaving), 5s)) << "closed without Done";
}

} // namespace

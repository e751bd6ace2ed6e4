/*
 * Checks the frame around the app's screens: when it counts as hidden, when time away locks it,
 * and how settings, theme, text scale, wallpaper and language reach what is shown. The Frame tests
 * write settings, slots and a session to disk, build the state from them, and then move a clock by
 * hand. Settling lets pending work run, while advancing the clock ends timed waits, so a test can
 * stop between the two and look at the half-way state. What the chat is told lands in a log whose
 * order is checked as well.
 */
#include "kit/await.h"
#include "kit/qml_harness.h"
#include "kit/scripted_device_auth.h"
#include "l10n/app_text_rtl.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_qml.h"
#include "l10n/locale_scope.h"
#include "notices/notice_action.h"
#include "platform/system_away_watch.h"
#include "settings/app_settings.h"
#include "shell/app_lifecycle.h"
#include "shell/app_mount.h"
#include "shell/app_scope.h"
#include "shell/chat_wiring.h"
#include "shell/home_shell_state.h"
#include "shell/shell_types.h"
#include "shell_fixture.h"
#include "theme/theme.h"

#include <QCoro/QCoroTask>
#include <QFont>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using ScriptedAuth = kit::ScriptedDeviceAuth;

// A settings file that is read only once the clock has moved a second, or not at all.
class SlowStore final : public LocalStore {
public:
    SlowStore(std::shared_ptr<LocalStore> inner, Timers& timers, bool throws)
        : inner_(std::move(inner))
        , timers_(timers)
        , throws_(throws) {}
    QCoro::Task<std::optional<Bytes>> read(QString key) override {
        // The wait hangs on the injected timers, so a read stays pending through any amount of
        // settling until a test advances the clock by a second. The throw below comes after that
        // wait too.
        co_await timers_.sleep(1s);
        if (throws_)
            throw std::logic_error("broken disk");
        auto reading = inner_->read(std::move(key));
        std::optional<Bytes> bytes = co_await std::move(reading);
        co_return bytes;
    }
    // Only reads are slowed or broken; this and the operations below go straight to the inner
    // store.
    QCoro::Task<void> write(QString key, Bytes data) override {
        return inner_->write(std::move(key), std::move(data));
    }
    QCoro::Task<void> remove(QString key) override { return inner_->remove(std::move(key)); }
    QCoro::Task<bool> exists(QString key) override { return inner_->exists(std::move(key)); }
    QCoro::Task<QStringList> list(QString folder) override {
        return inner_->list(std::move(folder));
    }
    QCoro::Task<void> clear(QString folder) override { return inner_->clear(std::move(folder)); }

private:
    std::shared_ptr<LocalStore> inner_;
    Timers& timers_;
    bool throws_;
};

NoticeAction noticeOf(const char* job) {
    NoticeAction action;
    action.job = QString::fromLatin1(job);
    return action;
}

class Frame : public ShellFixture {
protected:
    // The files must be in place before the start, which reads them. A failed ASSERT here returns
    // from this helper only, so the calling test still runs on.
    void signedInWith(const char* settings) {
        dir.write("data/settings.json", settings);
        storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
        storeSession("0", "a");
        startAndSettle();
        ASSERT_EQ(state->phase(), QuillmoorAppState::Phase::signedIn);
    }
    // Waits for the change itself and then settles, so that what follows from the new settings has
    // run before the caller looks.
    void update(std::function<void(AppSettings&)> change) {
        kit::await(state->settings().update(std::move(change)));
        settle();
    }
};

} // namespace

TEST(AppLifecycle, OnlyAGoneWindowOrAGoneAppCountsAsHiddenNeverALostFocus) {
    // Either side alone is enough to hide: a minimised or hidden window does it under an active
    // app, and a suspended or hidden app does it behind a shown window. An inactive app with its
    // window shown is not hidden.
    struct Row {
        QWindow::Visibility window;
        Qt::ApplicationState app;
        bool hidden;
    } rows[] = {
        {QWindow::Windowed, Qt::ApplicationActive, false},
        {QWindow::Maximized, Qt::ApplicationInactive, false}, // focus went elsewhere
        {QWindow::FullScreen, Qt::ApplicationInactive, false},
        {QWindow::Minimized, Qt::ApplicationActive, true},
        {QWindow::Hidden, Qt::ApplicationInactive, true},
        {QWindow::Windowed, Qt::ApplicationSuspended, true},
        {QWindow::Windowed, Qt::ApplicationHidden, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(appHidden(row.window, row.app), row.hidden) << row.window << " " << row.app;
}

TEST(AppLifecycle, HideAndShowComeOnlyWhenTheCombinedStateTurns) {
    AppLifecycle lifecycle;
    QStringList heard;
    QObject::connect(&lifecycle, &AppLifecycle::hide, [&] { heard << "hide"; });
    QObject::connect(&lifecycle, &AppLifecycle::show, [&] { heard << "show"; });
    // Losing the focus says nothing. Minimising hides, the suspend adds nothing to that, and the
    // restored window alone does not show; the active app does. The hidden window then hides once
    // though it is reported twice, and full screen shows again.
    lifecycle.setApplicationState(Qt::ApplicationInactive);
    lifecycle.setWindowVisibility(QWindow::Minimized);
    lifecycle.setApplicationState(Qt::ApplicationSuspended);
    lifecycle.setWindowVisibility(QWindow::Windowed); // the app is still suspended
    lifecycle.setApplicationState(Qt::ApplicationActive);
    lifecycle.setWindowVisibility(QWindow::Hidden);
    lifecycle.setWindowVisibility(QWindow::Hidden);
    lifecycle.setWindowVisibility(QWindow::FullScreen);
    EXPECT_EQ(heard, (QStringList{"hide", "show", "hide", "show"}));
}

// Suspend and a locked session overlap; the app is away while either lasts, and the lifecycle
// hides once for a window already hidden.
TEST(SystemAwayWatch, EitherSuspendOrALockedSessionIsAwayUntilBothEnd) {
    SystemAwayWatch watch;
    AppLifecycle lifecycle;
    QObject::connect(&watch, &SystemAwayWatch::awayChanged, &lifecycle,
                     &AppLifecycle::setSystemAway);
    QStringList heard;
    QObject::connect(&lifecycle, &AppLifecycle::hide, [&] { heard << "hide"; });
    QObject::connect(&lifecycle, &AppLifecycle::show, [&] { heard << "show"; });
    watch.setSessionLocked(true);
    watch.setSleeping(true);
    watch.setSessionLocked(false);
    EXPECT_TRUE(watch.away()) << "still suspended";
    watch.setSleeping(false);
    EXPECT_FALSE(watch.away());
    // The first hide and show came from the watch and the second pair comes from the window. The
    // suspend in between starts and ends while the window is minimised, so it adds no signal of
    // its own.
    lifecycle.setWindowVisibility(QWindow::Minimized);
    watch.setSleeping(true);
    watch.setSleeping(false);
    lifecycle.setWindowVisibility(QWindow::Windowed);
    EXPECT_EQ(heard, (QStringList{"hide", "show", "hide", "show"}));
}

TEST_F(Frame, ShownAgainAfterMoreThanSixtySecondsWithTheLockOnLocksAndTheChatFollows) {
    // The limit is more than sixty seconds: 60 does not lock and 61 does. The last two rows stay
    // open after ten minutes, one because the lock is off and one because the window never went
    // away.
    struct Row {
        const char* settings;
        std::chrono::seconds away;
        bool minimise; // else only the focus goes
        bool locks;
    } rows[] = {
        {R"({"app_lock":true})", 60s, true, false},
        {R"({"app_lock":true})", 61s, true, true},
        {R"({"app_lock":false})", 600s, true, false},
        {R"({"app_lock":true})", 600s, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.away.count());
        // Each row gets a new state, an empty log and a lifecycle that remembers nothing of the
        // window or focus changes of the row before.
        state.reset();
        log.clear();
        lifecycle = std::make_shared<AppLifecycle>();
        deviceAuth = std::make_shared<ScriptedAuth>();
        signedInWith(row.settings);
        // With the lock on, the app starts out covered, so it has to be opened first; otherwise a
        // lock after the time away could not be told from the one at the start.
        state->unlock();
        settle();
        ASSERT_FALSE(state->locked());
        if (row.minimise)
            lifecycle->setWindowVisibility(QWindow::Minimized);
        else
            lifecycle->setApplicationState(Qt::ApplicationInactive);
        settle();
        clock.advance(row.away);
        if (row.minimise)
            lifecycle->setWindowVisibility(QWindow::Windowed);
        else
            lifecycle->setApplicationState(Qt::ApplicationActive);
        settle();
        EXPECT_EQ(state->locked(), row.locks);
        EXPECT_EQ(state->gateLocked(), row.locks);
        // The chat follows the window and not the lock: the 60 second row and the row with the
        // lock off log both steps as well, while a lost focus logs neither. The pattern "ground"
        // matches both words.
        const QStringList steps =
            row.minimise ? QStringList{"background 0", "foreground 0"} : QStringList{};
        EXPECT_EQ(log.filter(QRegularExpression("ground")), steps);
    }
}

// Time away is measured on the boot clock: a wall clock set back while away changes nothing, and
// a suspend or a locked session counts as away though the window stays shown.
TEST_F(Frame, TimeAwayOnTheBootClockLocksAfterMoreThanAMinuteWhateverTheWallClockSays) {
    using std::chrono::microseconds;
    // One microsecond over the minute is already enough. In the third row the wall clock would
    // show 61 s - 7200 s = -7139 s away and yet the app locks; in the fourth it would show 30 s +
    // 7200 s = 7230 s and yet it stays open.
    struct Row {
        const char* name;
        microseconds away;
        std::chrono::hours wallJump;
        bool systemAway; // suspend or a locked session, else a minimised window
        bool locks;
    } rows[] = {
        {"60 s", 60s, 0h, false, false},
        {"60 s and 1 us", 60s + microseconds(1), 0h, false, true},
        {"61 s with the wall clock set back 2 h", 61s, -2h, false, true},
        {"a wall clock 2 h ahead after 30 s", 30s, 2h, false, false},
        {"61 s suspended", 61s, 0h, true, true},
        {"30 s suspended", 30s, 0h, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state.reset();
        lifecycle = std::make_shared<AppLifecycle>();
        deviceAuth = std::make_shared<ScriptedAuth>();
        signedInWith(R"({"app_lock":true})");
        state->unlock();
        settle();
        ASSERT_FALSE(state->locked());
        // Two ways to be away that must measure alike: the system flag leaves the window as it is,
        // while minimising leaves the system flag alone.
        if (row.systemAway)
            lifecycle->setSystemAway(true);
        else
            lifecycle->setWindowVisibility(QWindow::Minimized);
        settle();
        clock.advance(row.away);
        clock.jumpWall(row.wallJump);
        if (row.systemAway)
            lifecycle->setSystemAway(false);
        else
            lifecycle->setWindowVisibility(QWindow::Windowed);
        settle();
        EXPECT_EQ(state->locked(), row.locks);
        // The clock is shared by the rows, so the jump is taken back before the next one starts.
        clock.jumpWall(-row.wallJump);
    }
}

// The settings file is slow and the restore instant: the shell still waits for the lock.
TEST_F(Frame, TheFirstSignedInFrameIsCoveredWhenTheLockLoadsLate) {
    dir.write("data/settings.json", R"({"app_lock":true})");
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    storeSession("0", "a");
    settingsStore =
        std::make_shared<SlowStore>(FileLocalStore::create(dir.path("data")), clock, false);
    make();
    // Filled by the first change that reports the signed-in phase and never overwritten, so a
    // cover that came one signal later would still leave false here and fail the test.
    std::optional<bool> firstSignedInCovered;
    QObject::connect(state.get(), &QuillmoorAppState::changed, [&] {
        if (state->phase() == QuillmoorAppState::Phase::signedIn && !firstSignedInCovered)
            firstSignedInCovered = state->gateLocked();
    });
    state->start();
    settle();
    // The restore needs no time on the clock, so only the settings read, still waiting for its
    // second, can be what holds the phase here.
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::restoring);
    clock.advance(1s);
    settle();
    ASSERT_EQ(state->phase(), QuillmoorAppState::Phase::signedIn);
    EXPECT_EQ(firstSignedInCovered, true);
}

// Each entry point meets an operation that throws something no one expects: one line, and the
// app goes on.
TEST_F(Frame, AFailureAtAnyEntryPointPrintsOneLineAndLeavesNothingStuck) {
    // The middle column is the full text of the one line expected. The settings row expects no
    // such line at all, and the restore row is the one that ends in onboarding, because its
    // session could not be renewed.
    struct Row {
        const char* name;
        const char* line;
        QuillmoorAppState::Phase ends;
    } rows[] = {
        {"hide", "hide failed (std::logic_error)", QuillmoorAppState::Phase::signedIn},
        {"show", "show failed (std::logic_error)", QuillmoorAppState::Phase::signedIn},
        {"chat start", "chat not started: std::logic_error", QuillmoorAppState::Phase::signedIn},
        {"restore", "restore failed (std::logic_error)", QuillmoorAppState::Phase::onboarding},
        {"unlock", "device unlock failed (std::logic_error)", QuillmoorAppState::Phase::signedIn},
        {"settings", "", QuillmoorAppState::Phase::signedIn},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name);
        state.reset();
        log.clear();
        // The fake server outlives the rows, so the token that the restore row makes it choke on
        // has to be taken out again.
        api->unexpected.clear();
        lifecycle = std::make_shared<AppLifecycle>();
        auto auth = std::make_shared<ScriptedAuth>();
        auth->throws = name == "unlock";
        deviceAuth = auth;
        // Each failure is switched on for its own row only; the other rows get an empty name or
        // false, which clears what an earlier row set.
        chatThrowsIn = name == "hide" ? "background" : name == "show" ? "foreground" : "";
        chatStartThrowsLogic = name == "chat start";
        if (name == "restore")
            api->unexpected << "rt-a";
        settingsStore =
            name == "settings"
                ? std::make_shared<SlowStore>(FileLocalStore::create(dir.path("data")), clock, true)
                : nullptr;
        // The lock must cover for the gate to ask.
        dir.write("data/settings.json", name == "unlock" ? R"({"app_lock":true})" : "{}");
        storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
        storeSession("0", "a");
        // Made before the state, so that lines printed during the start are caught, and local to
        // the row, so that each row sees only its own.
        DebugLines lines;
        make();
        state->start();
        settle();
        // Lets the settings read of the last row reach its throw, which comes only after a second
        // on the clock.
        clock.advance(1s);
        settle();
        if (name == "unlock")
            state->unlock();
        // Each row goes through a hide and a show. For two of them this sets off the failure; for
        // the others it shows that the app still takes these steps after one.
        lifecycle->setWindowVisibility(QWindow::Minimized);
        lifecycle->setWindowVisibility(QWindow::Windowed);
        settle();
        EXPECT_EQ(state->phase(), row.ends);
        const QStringList expected =
            *row.line ? QStringList{QString::fromLatin1(row.line)} : QStringList{};
        // The whole list is compared, so the same failure printed twice would fail the row just as
        // a missing line would.
        EXPECT_EQ(lines.lines.filter(QRegularExpression("failed|not started")), expected);
    }
}

TEST_F(Frame, TheSettingsAccentAndThemeModeReachTheTokens) {
    signedInWith(R"({"theme":"dark","accent":"ocean"})");
    EXPECT_EQ(Tokens::instance().accent(), AccentTheme::ocean);
    EXPECT_TRUE(Tokens::instance().dark());
    EXPECT_TRUE(AppTheme::instance().dark());
    // The overlay style names the colour of what is drawn on top, so it is the opposite of the
    // theme: light on dark, dark on light.
    EXPECT_EQ(state->scope()->overlayStyle(), "light");

    int rebuilds = 0;
    // Tokens is a single object for the whole process. Giving the state as context ends this
    // connection when the state goes.
    QObject::connect(&Tokens::instance(), &Tokens::changed, state.get(), [&] { ++rebuilds; });
    update([](AppSettings& s) { s.theme = "light"; });
    EXPECT_FALSE(Tokens::instance().dark());
    EXPECT_EQ(state->scope()->overlayStyle(), "dark");
    // An unknown name falls back to the varnok accent. The accent was ocean until now, so this
    // still counts as a change, the second after the switch to light.
    update([](AppSettings& s) { s.accent = "no such theme"; });
    EXPECT_EQ(Tokens::instance().accent(), AccentTheme::varnok);
    EXPECT_EQ(rebuilds, 2);
    update([](AppSettings& s) { s.wallpaper = 3; });
    EXPECT_EQ(rebuilds, 2) << "nothing the tokens hold changed";
}

TEST_F(Frame, OnlyATextScaleOtherThanOneScalesTheSystemFactor) {
    // The scale is the product of both factors, as in 2 x 1.3 = 2.6. The scaler flag looks at the
    // setting alone: a system factor of 2 with a setting of 1 gives scale 2 and no scaler.
    struct Row {
        double system, settings;
        bool scaler;
        double scale;
    } rows[] = {{1, 1, false, 1}, {2, 1, false, 2}, {2, 1.3, true, 2.6}, {1, 0.85, true, 0.85}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.settings);
        state.reset();
        systemTextScale = row.system;
        make();
        kit::await(state->settings().update([&](AppSettings& s) { s.textScale = row.settings; }));
        EXPECT_EQ(state->scope()->hasTextScaler(), row.scaler);
        EXPECT_DOUBLE_EQ(state->scope()->textScale(), row.scale);
        EXPECT_DOUBLE_EQ(TextStyles::instance().scale(), row.scale);
    }
}

TEST_F(Frame, AnAccentChangeReachesATokenBindingAfterTheNextFrame) {
    registerShellTypes();
    // The scope is attached to the root only, while the item asked later sits two levels below it,
    // so finding the scope from there means climbing through the parents.
    dir.write("probe.qml", R"(
        import QtQuick
        import Varnok
        Item {
            property color ink: Tokens.ink
            Item { objectName: "deep"; Item { objectName: "deeper" } }
        }
    )");
    kit::QmlHarness ui(kit::QmlSource::file(dir.path("probe.qml")));
    window = ui.window();
    make();
    // Passing true creates the attached object when the root has none yet, which is the case here
    // because the probe never mentions AppScope.
    AppScopeAttached* attached =
        qobject_cast<AppScopeAttached*>(qmlAttachedPropertiesObject<AppScope>(ui.root(), true));
    ASSERT_NE(attached, nullptr);
    attached->setScope(state->scope());
    EXPECT_EQ(AppScope::of(ui.find("deeper")), state->scope());

    const QColor before = ui.root()->property("ink").value<QColor>();
    kit::await(state->settings().update([](AppSettings& s) { s.accent = "forest"; }));
    // The setting is stored by now, but the binding still holds the old colour. The wait below
    // lets the window draw, and the new ink arrives with that.
    EXPECT_EQ(ui.root()->property("ink").value<QColor>(), before) << "not before the frame";
    const QColor forest = QColor::fromRgba(accentColours(AccentTheme::forest).inkLight);
    ui.waitUntil([&] { return ui.root()->property("ink").value<QColor>() == forest; });
}

TEST_F(Frame, TheRootHandsItsScopeToEveryScreenAndTheLockCoverFollowsTheGate) {
    auto auth = std::make_shared<ScriptedAuth>();
    // The cover asks by itself once it is shown. With a yes scripted it could lift before the
    // visibility check, so the first answer is a no.
    auth->answer = false;
    deviceAuth = auth;
    dir.write("data/settings.json", R"({"app_lock":true})");
    const auto root = signedInRoot();
    kit::QmlHarness& ui = *root;
    EXPECT_EQ(AppScope::of(ui.find("tab-profile")), state->scope());
    EXPECT_TRUE(ui.find("app-lock")->isVisible());
    auth->answer = true;
    state->unlock();
    ui.waitUntil([&] { return !ui.find("app-lock")->isVisible(); });
}

// The cover asks by itself once its first frame is shown, then through its button; a refusal
// leaves it in place and only a yes lifts it.
TEST_F(Frame, TheLockCoverAsksAfterItsFrameAndItsButtonAsksAgain) {
    auto auth = std::make_shared<ScriptedAuth>();
    auth->answer = false;
    deviceAuth = auth;
    dir.write("data/settings.json", R"({"app_lock":true})");
    const auto root = signedInRoot();
    kit::QmlHarness& ui = *root;
    EXPECT_EQ(auth->asked, 0) << "not before the frame that shows the cover";
    ui.waitUntil([&] { return auth->asked == 1; });
    EXPECT_EQ(auth->reasons, QStringList{"Unlock Varnok"});
    EXPECT_TRUE(ui.find("app-lock")->isVisible()) << "refused";
    // This is the second ask, after the one the cover made by itself, and it is refused as well.
    // The third, after the answer turns to yes, lifts the cover.
    ui.click(ui.find("app-lock-unlock"));
    settle();
    EXPECT_EQ(auth->asked, 2);
    EXPECT_TRUE(state->locked());
    auth->answer = true;
    ui.click(ui.find("app-lock-unlock"));
    ui.waitUntil([&] { return !ui.find("app-lock")->isVisible(); });
    EXPECT_EQ(auth->asked, 3);
    EXPECT_FALSE(state->locked());
}

// Conversations take the wallpaper from the scope on the window's root, read afresh each time.
TEST_F(Frame, TheWallpaperComesFromTheScopeOfTheWindowsRoot) {
    registerShellTypes();
    dir.write("probe.qml", "import QtQuick\nItem {}\n");
    kit::QmlHarness ui(kit::QmlSource::file(dir.path("probe.qml")));
    window = ui.window();
    make();
    // Without a window there is no root to ask, and the answer is 0 rather than a failure. The
    // next check gets the same 0 from a window whose root carries no scope, though the setting is
    // already 4.
    EXPECT_EQ(wallpaperIn(nullptr), 0);
    kit::await(state->settings().update([](AppSettings& s) { s.wallpaper = 4; }));
    EXPECT_EQ(wallpaperIn(ui.window()), 0) << "no scope on the root yet";

    // A sibling without a scope stacked first, as the save dialog may be.
    auto* root = qobject_cast<QQuickItem*>(ui.root());
    ASSERT_NE(root, nullptr);
    // Declared after the harness, so it is destroyed first and takes itself out of the content
    // item while that still exists.
    QQuickItem sibling(ui.window()->contentItem());
    sibling.stackBefore(root);
    // Makes sure the set-up bites: if the sibling were not the first child, a look-up that simply
    // took the first child would pass as well.
    ASSERT_EQ(ui.window()->contentItem()->childItems().first(), &sibling);
    auto* attached =
        qobject_cast<AppScopeAttached*>(qmlAttachedPropertiesObject<AppScope>(ui.root(), true));
    attached->setScope(state->scope());
    EXPECT_EQ(wallpaperIn(ui.window()), 4);
    kit::await(state->settings().update([](AppSettings& s) { s.wallpaper = 6; }));
    EXPECT_EQ(wallpaperIn(ui.window()), 6);
}

TEST_F(Frame, NoticeActionsBeforeTheChatRunsAreHandledInArrivalOrderOnceItStarts) {
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    storeSession("0", "a");
    // The slow settings hold the restore back, so the chat starts only once the clock moves.
    settingsStore =
        std::make_shared<SlowStore>(FileLocalStore::create(dir.path("data")), clock, false);
    make();
    state->start();
    // These arrive while the restore is still held back, so there is no chat to take them and they
    // have to be kept.
    for (const char* job : {"read", "wake", "open"})
        appNoticeActions().add(noticeOf(job));
    settle();
    // Settling alone moves no clock, so the chat has not started and nothing may have been handled
    // or dropped yet.
    EXPECT_TRUE(log.filter("handle ").isEmpty());
    clock.advance(1s);
    settle();
    ASSERT_TRUE(log.contains("start 0"));
    EXPECT_EQ(log.filter("handle "),
              (QStringList{"handle read 0", "handle wake 0", "handle open 0"}));
    // Checked without settling: with the chat running, the action is handled within the call
    // itself, which makes three kept ones plus this one, four.
    appNoticeActions().add(noticeOf("mute"));
    EXPECT_EQ(log.filter("handle ").size(), 4) << "no queue while the chat runs";
}

TEST(BundledFonts, AFamilyNamedAfterTheVariableMastersInstanceStandsInForTheFilesFamily) {
    // An empty result means that the loaded name stays. "Figtree Light" begins with the family its
    // file is named after, followed by a further word, so Figtree is meant. "Outfitter Sans"
    // shares only its first letters with outfit, and a file name that begins with a dash gives no
    // family to compare with.
    struct Row {
        const char* file;
        const char* loaded;
        const char* meant;
    } rows[] = {
        {"figtree-latin-700-normal.woff2", "Figtree Light", "Figtree"},
        {"outfit-latin-ext-500-normal.woff2", "Outfit Thin Medium", "Outfit"},
        {"outfit-latin-400-normal.woff2", "Outfit", ""},         // already the right family
        {"outfit-latin-400-normal.woff2", "Outfitter Sans", ""}, // another family
        {"figtree.ttf", "Figtree Bold", "Figtree"},
        {"-latin.woff2", " Light", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(meantFontFamily(row.file, row.loaded), row.meant)
            << row.file << " " << row.loaded;
}

// The window closes while the chat runs: its stop ends later, with the chat and its account's
// token source still there.
TEST_F(Frame, AChatStoppingAfterTheStateIsGoneStillHasItselfAndItsTokens) {
    // Has to be set before signing in, since that is what starts the chat.
    slowChatStops = true;
    signedInWith("{}");
    ASSERT_TRUE(log.contains("start 0"));
    state.reset();
    // The state is gone but the stop is still waiting on the clock. It ends with the second below,
    // and by then it must still be able to ask for the account's access token.
    EXPECT_FALSE(log.contains("stop 0 signedOut=0 last=1"));
    clock.advance(1s);
    settle();
    EXPECT_TRUE(log.contains("token at stop at-a")) << log.join(", ").toStdString();
    EXPECT_TRUE(log.contains("stop 0 signedOut=0 last=1"));
}

TEST(BundledFonts, TheLatinExtensionSubsetStaysOutWhereItsLatinFileIsThere) {
    // The figtree extension file is left out because figtree-latin-700 is in the list. The outfit
    // one stays because no outfit-latin-800 is there to stand for it. Names outside this pattern
    // pass through, and the order is kept.
    const QStringList names = {"figtree-latin-700-normal.woff2",
                               "figtree-latin-ext-700-normal.woff2",
                               "outfit-latin-ext-800-normal.woff2", "Other.ttf"};
    EXPECT_EQ(fontFilesToLoad(names),
              (QStringList{"figtree-latin-700-normal.woff2", "outfit-latin-ext-800-normal.woff2",
                           "Other.ttf"}));
}

// Emoji inside messages came out in a plain face although the colour emoji font was there: it
// closes every text's family list, after the body font and its script fallbacks.
TEST(BundledFonts, TheTextFontsEndWithTheColourEmojiFont) {
    // The application font belongs to the whole process, so it is put back at the end. The check
    // in between is an EXPECT, which does not return early and so cannot skip that.
    const QFont before = QGuiApplication::font();
    useBodyFont();
    const ThemeSpec theme = buildTheme(Brightness::light);
    // QFont::substitute gives back the name itself when no substitute is registered, so the
    // comparison holds in both cases.
    EXPECT_EQ(QGuiApplication::font().families(), QStringList{QFont::substitute(theme.bodyFont)} +
                                                      theme.fallbacks +
                                                      QStringList{"Noto Color Emoji"});
    QGuiApplication::setFont(before);
}

// The root writes the direction of its language into the flag the chat engine reads when it
// isolates names, and into the text styles.
TEST_F(Frame, TheRootRecordsARightToLeftLanguageForTheChatEngine) {
    make();
    const auto root = mountRoot();
    kit::QmlHarness& ui = *root;
    LocaleScope scope(appDelegates());
    scope.setFixedLocale(Locale("ar"));
    installLocaleScope(*ui.engine(), scope);
    ui.waitUntil([&] { return appTextRtl.load(); });
    EXPECT_TRUE(state->scope()->rightToLeft());
    EXPECT_TRUE(TextStyles::instance().rightToLeft());
    // Going back to a left-to-right language shows that the flag is cleared as well as set. The
    // flag and the text styles are shared by the process, so this also keeps Arabic from leaking
    // into later tests.
    scope.setFixedLocale(Locale("sv"));
    ui.waitUntil([&] { return !appTextRtl.load(); });
    EXPECT_FALSE(TextStyles::instance().rightToLeft());
}

// The app's own lifecycle goes with the state; the shell it shows must not reach it afterwards.
TEST_F(Frame, TheStateGoesWithTheOnlyLifecycleAndItsShellWithoutReachingEither) {
    signedInWith("{}");
    ASSERT_NE(state->home(), nullptr);
    // A QPointer turns null when its object is destroyed, so it can watch the lifecycle without
    // keeping it alive.
    QPointer<AppLifecycle> watched = lifecycle.get();
    lifecycle.reset(); // the state holds the only reference now
    ASSERT_TRUE(watched);
    QPointer<HomeShellState> home = qobject_cast<HomeShellState*>(state->home());
    ASSERT_TRUE(home);
    ASSERT_TRUE(home->attachedToReels());
    // By the time the lifecycle goes, the shell has let go of everything it listened to.
    bool shellStillListening = false;
    // Runs inside state.reset(), at the moment the lifecycle is destroyed. It sets the flag only
    // if the shell is still there and still attached then; a shell that is already gone counts as
    // having let go.
    QObject::connect(watched, &QObject::destroyed,
                     [&] { shellStillListening = home && home->attachedToReels(); });
    state.reset();
    EXPECT_FALSE(watched);
    EXPECT_FALSE(shellStillListening);
    EXPECT_FALSE(home);
}

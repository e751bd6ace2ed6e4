/*
 * Runs the app state from start to sign-in, restore, account adding and page navigation, first on
 * the state object alone and then through a mounted QML window. A test seeds the secure store and
 * the API's answers, starts the state, lets it settle, and then reads the phase, the slot, the
 * phone list and the stored values. Link polling moves when the manual clock is advanced, so a
 * test that opens a link screen has to step the clock before it awaits the adding task. Window
 * tests wait for items and transitions by condition, because a page is pushed or popped in the
 * model before it arrives on or leaves the screen.
 */
#include "accounts/account_actions.h"
#include "accounts/phone_accounts.h"
#include "backup/backup_service.h"
#include "backup/restore_page.h"
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "kit/qml_harness.h"
#include "kit/qr_decode.h"
#include "l10n/app_language.h"
#include "l10n/locale_scope.h"
#include "l10n/shell/shell_l10n.h"
#include "linking/desktop_link_screen_model.h"
#include "profiles_public/public_profile_screen.h"
#include "profiles_public/public_profiles.h"
#include "settings/devices_page.h"
#include "settings/settings_blocks.h"
#include "shell/add_account_page.h"
#include "shell/app_navigator.h"
#include "shell/desktop_keys.h"
#include "shell/home_shell_state.h"
#include "shell/quillmoor_app_state.h"
#include "shell/shell_types.h"
#include "shell_fixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <type_traits>

using namespace std::chrono_literals;

namespace {

using AppStateTest = ShellFixture;

} // namespace

// With nothing stored there is no restore that could have failed, so the link screen comes up
// without the retry offer.
TEST_F(AppStateTest, FirstStartShowsTheLinkScreenForSlotZero) {
    startAndSettle();
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::onboarding);
    EXPECT_EQ(state->slot(), "0");
    ASSERT_NE(state->linkScreen(), nullptr);
    EXPECT_TRUE(state->phones().all().isEmpty());
    EXPECT_FALSE(state->linkScreen()->property("showRestoreRetry").toBool());
}

// The refresh token is named after the account: "rt-a" belongs to account "a" in slot "0". Its 401
// removes the active slot, and the restore goes on with "s1" instead of ending at the link screen.
TEST_F(AppStateTest, ARefusedRestoreDropsTheSlotAndRestoresTheNext) {
    storeSlots(
        R"({"accounts":[{"slot":"0","account_id":"a"},{"slot":"s1","account_id":"b"}],"active":"0"})");
    storeSession("0", "a");
    storeSession("s1", "b");
    api->refusals["rt-a"] = {401, "invalid_refresh"};
    startAndSettle();
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::signedIn);
    EXPECT_EQ(state->slot(), "s1");
    // The shell key is built from the slot, so another slot gives another key; the window tests
    // find the shell by the same pattern, as "shell-0".
    EXPECT_EQ(state->shellKey(), "shell-s1");
    ASSERT_EQ(state->phones().all().size(), 1);
    EXPECT_EQ(state->phones().all().first().slot, "s1");
}

// The refused slot is removed first and only then is a free one picked. With the list empty that
// is "0", not the "s1" that has just become free.
TEST_F(AppStateTest, EverySlotRefusedEndsAtTheLinkScreenOnTheFirstFreeSlot) {
    storeSlots(R"({"accounts":[{"slot":"s1","account_id":"b"}],"active":"s1"})");
    storeSession("s1", "b");
    api->refusals["rt-b"] = {400, "invalid_refresh"};
    startAndSettle();
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::onboarding);
    EXPECT_EQ(state->slot(), "0");
}

// Unlike a refusal, an unexpected failure says nothing about whether the session still holds. The
// slot list and the session therefore have to outlive it, since the retry works from them.
TEST_F(AppStateTest, AnUnexpectedRestoreFailureLeavesStoredDataAndOffersARetry) {
    const char* list = R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})";
    storeSlots(list);
    storeSession("0", "a");
    api->unexpected << "rt-a";
    startAndSettle();
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::onboarding);
    // Compared with the seeded text itself, so even a rewrite of the list with the same accounts
    // in another form would fail here.
    EXPECT_EQ(secure.dump().value(PhoneAccounts::kStoreKey), list);
    auto* screen = qobject_cast<DesktopLinkScreenModel*>(state->linkScreen());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->showRestoreRetry());

    EXPECT_TRUE(secure.dump().contains(SlotNames::session("0")));

    // The failure is lifted before the retry, or the second refresh would end like the first. The
    // count of 2 below is one refresh from the start and one from the retry, both with the same
    // stored token.
    api->unexpected.clear();
    screen->retry();
    settle();
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::signedIn);
    EXPECT_EQ(api->calls.count("refresh rt-a"), 2);
}

// The single queued poll answer already carries the approval, and a step of 2 s is enough to reach
// it. Sign-in has to leave three traces: the session under its slot, the account in the stored
// list, and a chat started for slot "0".
TEST_F(AppStateTest, AnApprovedLinkStoresTheSlotAndEntersTheShell) {
    api->polls = {QString("enrol")};
    startAndSettle();
    clock.advance(2s);
    settle();
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::signedIn);
    ASSERT_EQ(state->phones().all().size(), 1);
    EXPECT_EQ(state->phones().all().first().accountId, "acc-alice");
    EXPECT_TRUE(secure.dump().value(SlotNames::session("0")).contains("acc-alice"));
    EXPECT_TRUE(log.contains("start 0"));
    EXPECT_EQ(state->phones().active(), "0");
    EXPECT_TRUE(secure.dump().value(PhoneAccounts::kStoreKey).contains("acc-alice"));
}

// A passing server or network trouble during the restore's refresh must not sign the user out.
TEST_F(AppStateTest, TransientRefreshFailuresKeepTheSessionAndDefiniteOnesDropTheSlot) {
    // Status 0 means that no HTTP answer came at all. 408 and 429 are kept although they are 4xx
    // codes like the dropped ones, so the choice can't be made by the hundreds digit alone.
    struct Row {
        int status;
        const char* error;
        bool keeps;
    } rows[] = {{0, "network", true},
                {408, "timeout", true},
                {429, "retry_later", true},
                {503, "unavailable", true},
                {401, "invalid_refresh", false},
                {403, "forbidden", false},
                {404, "not_found", false},
                {410, "gone", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        // A row that drops the slot also empties the stored list, so each row begins without a
        // state and with the list and session seeded again.
        state.reset();
        secure.seed(PhoneAccounts::kStoreKey,
                    R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
        storeSession("0", "a");
        api->refusals["rt-a"] = {row.status, row.error};
        startAndSettle();
        // Both sides are booleans, so one check covers both directions. A kept session must end
        // signed in although its refresh failed, not merely stay in the store.
        EXPECT_EQ(state->phase() == QuillmoorAppState::Phase::signedIn, row.keeps);
        EXPECT_EQ(slotIds().contains("0"), row.keeps);
        if (row.keeps) {
            EXPECT_TRUE(secure.dump().contains(SlotNames::session("0")));
        }
    }
}

// Being signed in does not depend on the chat: the phase is signedIn while chat() is null, so code
// that runs in the shell has to expect a null chat.
TEST_F(AppStateTest, AFailedChatStartLeavesTheShellWithoutChat) {
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    storeSession("0", "a");
    chatStarts = false;
    startAndSettle();
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::signedIn);
    EXPECT_EQ(state->chat(), nullptr);
}

// 708 is the smallest width that fits both parts side by side, and also the most the content
// takes, so 1280 gives 708. Below it the parts stack in a column of 380, which is why 700 gives
// 380, and a window narrower than the column is used whole: 300 gives 300.
TEST_F(AppStateTest, LinkScreenLayoutWrapsBelowTheCombinedWidth) {
    EXPECT_TRUE(DesktopLinkScreenModel::sideBySide(708));
    EXPECT_FALSE(DesktopLinkScreenModel::sideBySide(707));
    EXPECT_EQ(DesktopLinkScreenModel::contentWidth(1280), 708);
    EXPECT_EQ(DesktopLinkScreenModel::contentWidth(700), 380);
    EXPECT_EQ(DesktopLinkScreenModel::contentWidth(300), 300);
}

TEST(HomeShellState, AppBarOnlyOnChatsAndCallsAndBadgesCap) {
    HomeShellState home("0", "Alice");
    struct Row {
        int index;
        bool appBar;
    } rows[] = {{0, true}, {1, true}, {2, false}, {3, false}};
    for (const auto& row : rows) {
        home.setIndex(row.index);
        EXPECT_EQ(home.showAppBar(), row.appBar) << row.index;
    }
    // An index past the end is clamped to the last tab, so 7 becomes 3 and does not leave the old
    // index or an empty page.
    home.setIndex(7);
    EXPECT_EQ(home.index(), 3);
    EXPECT_EQ(home.tabLabels()[2], "Reels");
    // Zero gives an empty text rather than "0", and 99 is the last count shown as it is.
    EXPECT_EQ(badgeCount(0), "");
    EXPECT_EQ(badgeCount(99), "99");
    EXPECT_EQ(badgeCount(100), "99+");
}

TEST(HomeShellState, TabLabelsFollowTheAppsLanguage) {
    HomeShellState home("0", "Alice");
    int changes = 0;
    QObject::connect(&home, &HomeShellState::changed, [&changes] { ++changes; });
    // With no device locales given, the German labels can only come from the fixed locale.
    LocaleScope scope(appDelegates());
    scope.setDeviceLocales({});
    scope.setFixedLocale(Locale(QStringLiteral("de")));
    AppLanguage::instance().follow(&scope);
    const auto german = lookupShellL10n(Locale(QStringLiteral("de")));
    // At least one signal is asked for, not an exact number, because setting up the language may
    // announce itself more than once.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(home.tabLabels()[HomeShellState::calls], german->tabCalls());
    EXPECT_EQ(home.appBarTitle(), german->tabChats());
    // The language object is shared by the whole process while the scope lives only in this test,
    // so the pointer has to be taken back before the scope is destroyed. The labels fall back to
    // English with it.
    AppLanguage::instance().follow(nullptr);
    EXPECT_EQ(home.tabLabels()[HomeShellState::calls],
              lookupShellL10n(Locale(QStringLiteral("en")))->tabCalls());
}

TEST_F(AppStateTest, TheWindowShowsEachPhase) {
    // The empty first answer keeps the link screen up, which leaves time to read the QR code
    // before the second answer signs in.
    api->polls = {std::nullopt, QString("enrol")};
    make();
    // The window is mounted before start(), since the restoring view could otherwise be gone
    // before anyone looked for it.
    const auto root = mountRoot();
    kit::QmlHarness& ui = *root;
    EXPECT_TRUE(ui.find("restoring")->isVisible());
    state->start();
    ui.waitUntil([&] { return !ui.findAll("desktop-link-qr").isEmpty(); });
    EXPECT_TRUE(ui.find("desktop-link-qr")->isVisible());
    EXPECT_FALSE(ui.find("restoring")->isVisible());
    QQuickItem* qr = ui.find("desktop-link-qr");
    const QRectF box = qr->mapRectToScene(QRectF(0, 0, qr->width(), qr->height()));
    // The code is read from the rendered pixels, not from the model, so size, contrast and quiet
    // zone count as well. toAlignedRect rounds outwards to whole pixels, which keeps the outer
    // modules from being cut.
    const QImage tile = ui.grab().copy(box.toAlignedRect());
    EXPECT_EQ(qr->width(), 280);
    EXPECT_EQ(kit::decodeQr(tile), "varnok-link:1:00000000-0000-4000-8000-000000000001");
    // Two queued answers need two polls, hence 4 s where one answer takes 2 s.
    clock.advance(4s);
    ui.waitUntil([&] { return !ui.findAll("shell-0").isEmpty(); });
    for (const char* key : {"tab-chats", "tab-calls", "tab-reels", "tab-profile"})
        EXPECT_TRUE(ui.find(key)->isVisible()) << key;
}

TEST_F(AppStateTest, TheAddAccountPageCoversTheShellAndItsCloseButtonTakesItAway) {
    const auto root = signedInRoot();
    kit::QmlHarness& ui = *root;
    // The task stays pending while the page is open. It is kept here and awaited at the end, so
    // that it doesn't outlive the objects it works on.
    auto adding = state->addAccount();
    ui.waitUntil([&] { return !ui.findAll("add-account-close").isEmpty(); });
    QQuickItem* close = ui.find("add-account-close");
    // The page slides in; wait until it has arrived.
    ui.waitUntil([&] {
        // The button rests 12 from the right edge. In a window 1000 wide, a button 40 wide arrives
        // with its centre at 1000 - 12 - 20 = 968; half a pixel of slack absorbs rounding in the
        // animation.
        const QPointF centre = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
        return qAbs(centre.x() - (ui.window()->width() - 12 - close->width() / 2)) < 0.5;
    });
    // The navigator takes input again once its transition has ended.
    ui.waitUntil([&] {
        // Two parents up from the button is the navigator. An object without a busy property reads
        // as false and would end the wait at once, so this walk has to follow any change to the
        // nesting of the page.
        QObject* navigator = close->parentItem()->parentItem();
        return navigator && !navigator->property("busy").toBool();
    });
    EXPECT_TRUE(ui.find("desktop-link-qr")->isVisible());
    ui.click(close);
    ui.waitUntil([&] { return state->addAccountPage() == nullptr; });
    // The disposed linker's loop ends at its next check.
    clock.advance(2s);
    kit::await(std::move(adding));
    ui.waitUntil([&] { return ui.findAll("add-account-close").isEmpty(); });
    EXPECT_TRUE(ui.find("shell-0")->isVisible());
    // Closing the page is not a finished link: the list still holds just the first account.
    EXPECT_EQ(state->phones().all().size(), 1);
}

TEST_F(AppStateTest, TheLinkScreenOfAnAddedAccountHasNoBusinessJoinEntry) {
    const auto root = signedInRoot();
    kit::QmlHarness& ui = *root;
    auto adding = state->addAccount();
    ui.waitUntil([&] { return !ui.findAll("desktop-link-qr").isEmpty(); });
    EXPECT_TRUE(ui.findAll("join-business-entry").isEmpty());
    // Closed through the model instead of the button, so there is no need to wait until the page
    // takes input.
    qobject_cast<AddAccountPage*>(state->addAccountPage())->close();
    ui.waitUntil([&] { return state->addAccountPage() == nullptr; });
    // The disposed linker's loop ends at its next check.
    clock.advance(2s);
    kit::await(std::move(adding));
}

TEST_F(AppStateTest, AProfileLinkShowsThePublicProfileAboveTheShellUntilItsBackButton) {
    const auto root = signedInRoot();
    kit::QmlHarness& ui = *root;
    // The request goes into a process-wide holder; nothing in the test pushes the page itself, so
    // its appearance shows that the running shell picked the request up.
    profileLinkRequests().setPending(QStringLiteral("alice"));
    ui.waitUntil([&] { return !ui.findAll("public-profile-back").isEmpty(); });
    EXPECT_EQ(ui.find("public-profile-handle")->property("text").toString(), "@alice");
    EXPECT_EQ(state->navigator()->topKind(), "publicProfile");
    QQuickItem* back = ui.find("public-profile-back");
    ui.waitUntil([&] {
        // The back button sits one item deeper than the close button of the add-account page,
        // hence three parents here and two there.
        QObject* navigator = back->parentItem()->parentItem()->parentItem();
        return navigator && !navigator->property("busy").toBool();
    });
    ui.click(back);
    // The model drops the page at the click, without a wait, while its item stays on screen until
    // the transition is over.
    EXPECT_EQ(state->navigator()->depth(), 0);
    ui.waitUntil([&] { return ui.findAll("public-profile-back").isEmpty(); });
    EXPECT_TRUE(ui.find("shell-0")->isVisible());
}

// Escape takes the top page off as its own button would; the restore page only goes on, and with
// nothing above the shell there is nothing to leave.
TEST_F(AppStateTest, EscapeLeavesTheTopPageOfTheNavigatorAsItsButtonWould) {
    const auto root = signedInRoot();
    kit::QmlHarness& ui = *root;
    // Escape is wired to the same goBack() that the test also calls directly, whose result tells
    // whether there was anything to leave.
    DesktopKeys keys(*ui.window(), [&] { return state->goBack(); });
    AppNavigator& navigator = *state->navigator();
    DiscoverApi discover("https://media.example/discover",
                         []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    const auto shown = [&](const char* name) { return !ui.findAll(name).isEmpty(); };

    auto* restore = new RestorePage(nullptr, [] {});
    navigator.push("restore", restore, true);
    ui.waitUntil([&] { return shown("restore-skip"); });
    // Two attempts, one by key and one by call, both leave the depth at 1. The page is then popped
    // by hand so that the next steps begin with an empty navigator.
    ui.key(Qt::Key_Escape);
    EXPECT_FALSE(state->goBack());
    EXPECT_EQ(navigator.depth(), 1) << "the restore page stays until it is done";
    navigator.pop(restore);

    navigator.push("publicProfile", new PublicProfileScreen(discover, "alice"), true);
    ui.waitUntil([&] { return shown("public-profile-back"); });
    // A second page goes on top of the first, so the depth is 2 and two presses are needed. The
    // second press follows without waiting for the first page to slide out.
    navigator.push("publicProfile", new PublicProfileScreen(discover, "bob"), true);
    ui.key(Qt::Key_Escape);
    EXPECT_EQ(navigator.depth(), 1) << "one page per press";
    ui.key(Qt::Key_Escape);
    EXPECT_EQ(navigator.depth(), 0);
    ui.waitUntil([&] { return !shown("public-profile-back"); });

    auto adding = state->addAccount();
    ui.waitUntil([&] { return shown("add-account-close"); });
    ui.key(Qt::Key_Escape);
    ui.waitUntil([&] { return state->addAccountPage() == nullptr; });
    // The disposed linker's loop ends at its next check.
    clock.advance(2s);
    kit::await(std::move(adding));
    EXPECT_EQ(state->phones().all().size(), 1) << "closed, not done";

    EXPECT_FALSE(state->goBack()) << "the shell without a chat has nothing above it";
    EXPECT_TRUE(ui.find("shell-0")->isVisible());
}

// Every kind of page the navigator holds shows above the shell, and its own button takes it away.
TEST_F(AppStateTest, EachPageOfTheNavigatorShowsAboveTheShellAndLeavesByItsButton) {
    const auto root = signedInRoot();
    kit::QmlHarness& ui = *root;
    AppNavigator& navigator = *state->navigator();
    DiscoverApi discover("https://media.example/discover",
                         []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    // The callbacks yield no token and do nothing; the devices page only has to appear and be left
    // again.
    AccountActions account(
        *api, []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        []() -> QCoro::Task<void> { co_return; }, std::nullopt, "0", {});
    struct Row {
        const char* kind;
        const char* button;
        std::function<QObject*()> model;
    } rows[] = {
        {"restore", "restore-skip",
         [&]() -> QObject* {
             // The callback has to name the page, which does not exist until its constructor
             // returns. The shared holder is captured empty and filled right after, and both
             // lambda and factory see the same pointer.
             auto shown = std::make_shared<QPointer<QObject>>();
             auto* page = new RestorePage(nullptr, [&navigator, shown] { navigator.pop(*shown); });
             *shown = page;
             return page;
         }},
        {"publicProfile", "public-profile-back",
         [&]() -> QObject* { return new PublicProfileScreen(discover, "alice"); }},
        {"devices", "devices-back",
         [&]() -> QObject* { return new DevicesPage(DevicesPage::depsOf(account), nullptr, {}); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // The guarded pointer doesn't keep the page alive. It turns null when the page is deleted,
        // which the last wait of the row relies on.
        QPointer<QObject> model = row.model();
        navigator.push(row.kind, model, true);
        ui.waitUntil([&] { return !ui.findAll(row.button).isEmpty(); });
        QQuickItem* button = ui.find(row.button);
        QQuickItem* stack = button;
        // Each button sits at its own depth, so the walk climbs until it meets the stack view.
        // Matching by class name avoids Qt's private headers.
        while (stack && !stack->inherits("QQuickStackView"))
            stack = stack->parentItem();
        ASSERT_NE(stack, nullptr);
        ui.waitUntil([&] { return !stack->property("busy").toBool(); });
        // The stack view counts the shell as its first item, so one page makes 2, whereas the
        // navigator counts pages alone and is back at 0 after the click.
        EXPECT_EQ(stack->property("depth").toInt(), 2);
        ui.click(button);
        EXPECT_EQ(navigator.depth(), 0);
        ui.waitUntil([&] { return ui.findAll(row.button).isEmpty(); });
        ui.waitUntil([&] { return !model; }); // gone once its page has left the screen
    }
    EXPECT_TRUE(ui.find("shell-0")->isVisible());
}

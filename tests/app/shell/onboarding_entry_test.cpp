/*
 * Signs in through the onboarding flow of the app state, both on a first start and on the page
 * that adds a second account, and checks what ends up stored. Tests without a window step the
 * controller by hand and report its done step themselves; the mounted ones let the interface
 * follow the controller. A finished flow leaves a slot with its account and number in the shared
 * secure store, and the fake server's call list shows what was asked of it. Calls that must still
 * be running when something else happens are held open by a delay on the fake clock and awaited
 * only after the clock has been advanced.
 */
#include "backup/backup_service.h"
#include "backup/restore_page.h"
#include "kit/qml_harness.h"
#include "kit/scoped_env.h"
#include "onboarding/countries.h"
#include "onboarding/onboarding_controller.h"
#include "shell/add_account_page.h"
#include "shell/app_navigator.h"
#include "shell/shell_types.h"
#include "shell_fixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Step = OnboardingController::Step;

namespace {

// The root state under the test harness, where signing in runs the onboarding flow instead of
// the link screen.
class HarnessOnboarding : public ShellFixture {
protected:
    // Being a member, this is set before a test body starts the state and lasts until that test is
    // over.
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", ""};

    // Awaits the task to its end and then settles, so a caller can check the flow on its next
    // line. Calls that have to stay pending are not passed through here.
    void run(QCoro::Task<void> task) {
        kit::await(std::move(task));
        settle();
    }
    // Sign-up from the welcome screen to done: birth, terms, number, code.
    void signUp(OnboardingController& flow, const QString& number) {
        flow.startSignUp();
        flow.setBirth(1990, 4, countryByCode(QStringLiteral("SE")));
        flow.confirmBirth();
        flow.setAgreed(true);
        run(flow.continueAfterTerms());
        flow.setPhone(number);
        run(flow.sendCode());
        run(flow.verify(QStringLiteral("123456")));
    }
    // Sign-in of an existing account that SMS alone moves here.
    void moveHere(OnboardingController& flow, const QString& number) {
        // The flag stays set on the fake server afterwards, so a sign-up of a new account has to
        // come before this in the same test.
        api->accountExists = true;
        flow.startSignIn();
        flow.useNumberInstead();
        flow.setPhone(number);
        run(flow.sendCode());
        run(flow.verify(QStringLiteral("123456")));
        run(flow.recoverWithSmsOnly());
    }
    // Null while no page is open, which pageFlow() passes on as a null flow.
    AddAccountPage* page() { return qobject_cast<AddAccountPage*>(state->addAccountPage()); }
    OnboardingController* pageFlow() {
        return page() ? qobject_cast<OnboardingController*>(page()->flow()) : nullptr;
    }
    void startSignedInAsAlice() {
        // The slot list and the session are both written before the start, so the state comes up
        // signed in to slot 0 instead of in the flow.
        storeSlots(R"({"accounts":[{"slot":"0","account_id":"acc-alice","phone":"+46701111111"}],)"
                   R"("active":"0"})");
        storeSession("0", "acc-alice");
        startAndSettle();
        ASSERT_EQ(state->phase(), QuillmoorAppState::Phase::signedIn);
    }
};

} // namespace

TEST_F(HarnessOnboarding, FirstStartShowsTheFlowAtItsSplashForSlotZero) {
    startAndSettle();
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::onboarding);
    EXPECT_EQ(state->slot(), "0");
    EXPECT_EQ(state->linkScreen(), nullptr);
    ASSERT_NE(state->onboarding(), nullptr);
    EXPECT_EQ(state->onboarding()->step(), Step::splash);
}

// The flow's answer decides what the slot remembers and whether a backup is offered.
TEST_F(HarnessOnboarding, ADoneFlowStoresTheSlotWithWhatItProvedAndEntersTheShell) {
    // What each row feeds in and expects: whether the server already knows the account, the id it
    // enrols as, and whether a restore page follows.
    struct Row {
        const char* name;
        bool existing;
        const char* enrolled;
        bool offerRestore;
    };
    // The order matters: moveHere() turns accountExists on and nothing in the loop turns it off
    // again, so the new account goes first.
    for (const Row& row : {Row{"new account", false, "acc-new", false},
                           Row{"account moved here", true, "acc-moved", true}}) {
        SCOPED_TRACE(row.name);
        // The old state goes before its stored keys are removed, and the next start then finds an
        // empty store, as on a first start.
        state.reset();
        for (const QString& key : secure.dump().keys())
            kit::await(secure.remove(key));
        api->calls.clear();
        api->enrolAs = row.enrolled;
        startAndSettle();
        // A QPointer turns null when its object is deleted, which is how the end of the row sees
        // that the controller is gone.
        QPointer<OnboardingController> flow = state->onboarding();
        ASSERT_TRUE(flow);
        flow->go(Step::welcome);
        if (row.existing)
            moveHere(*flow, QStringLiteral("070 123 45 67"));
        else
            signUp(*flow, QStringLiteral("070 123 45 67"));
        ASSERT_EQ(flow->step(), Step::done) << api->calls.join(", ").toStdString();
        EXPECT_EQ(flow->accountCreated(), !row.existing);
        // No window is mounted here to pass the done step on, so the test does it.
        state->onboardingDone();
        settle();
        EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::signedIn);
        EXPECT_EQ(state->shellKey(), "shell-0");
        // The offer is taken up as the backup service starts: the restore page shows once.
        EXPECT_FALSE(state->offerRestore());
        ASSERT_NE(state->backup(), nullptr);
        // An empty kind means that no page is on the navigator. Only the account moved here gets
        // the restore page.
        EXPECT_EQ(state->navigator()->topKind(), row.offerRestore ? "restore" : "");
        if (row.offerRestore) {
            auto* restore = qobject_cast<RestorePage*>(state->navigator()->top());
            ASSERT_NE(restore, nullptr);
            EXPECT_EQ(restore->backup(), state->backup());
            EXPECT_EQ(state->backup()->dueChecks(), 0) << "no backup while the page is offered";
            restore->finish();
            EXPECT_EQ(state->navigator()->depth(), 0);
        } else {
            // With nothing to offer, the backup check is not held back and has already run once.
            EXPECT_EQ(state->backup()->dueChecks(), 1);
        }
        const auto slot = state->phones().slot("0");
        ASSERT_TRUE(slot.has_value());
        EXPECT_EQ(slot->accountId, row.enrolled);
        // The typed 070 123 45 67 is stored without spaces, with +46 in place of the leading 0.
        // Both rows expect this, although moveHere() never sets a country.
        EXPECT_EQ(slot->phone, QStringLiteral("+46701234567"));
        EXPECT_EQ(state->phones().active(), QStringLiteral("0"));
        EXPECT_TRUE(log.contains("start 0")) << log.join(", ").toStdString();
        // The shell has no flow left; the controller goes on the next turn.
        EXPECT_EQ(state->onboarding(), nullptr);
        // Delivers the pending deleteLater() calls now; without this the controller could still be
        // alive at the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(flow);
        // Otherwise the "start 0" of this row would satisfy the check in the next one.
        log.clear();
    }
}

// Reporting done while the flow is still at its splash must change nothing: the phase, the empty
// slot list and the flow all stay as they were.
TEST_F(HarnessOnboarding, DoneWithoutASessionStoresNothing) {
    startAndSettle();
    state->onboardingDone();
    settle();
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::onboarding);
    EXPECT_TRUE(slotIds().isEmpty());
    EXPECT_NE(state->onboarding(), nullptr);
}

// Unlike a first start, which opens at the splash, the flow after a sign-out begins at the welcome
// step.
TEST_F(HarnessOnboarding, SigningOutTheOnlySlotStartsAFreshFlowAtWelcome) {
    startSignedInAsAlice();
    run(state->signOut());
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::onboarding);
    EXPECT_EQ(state->linkScreen(), nullptr);
    ASSERT_NE(state->onboarding(), nullptr);
    EXPECT_EQ(state->onboarding()->step(), Step::welcome);
}

TEST_F(HarnessOnboarding, AnAddedAccountComesThroughTheFlowAndRemembersItsNumber) {
    startSignedInAsAlice();
    api->enrolAs = "acc-carol";
    // Held without awaiting, since the task stays open while the page is in use; it is awaited
    // once the page has finished.
    auto adding = state->addAccount();
    settle();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->linkScreen(), nullptr);
    EXPECT_TRUE(page()->showsFlow());
    ASSERT_NE(pageFlow(), nullptr);
    EXPECT_EQ(pageFlow()->step(), Step::welcome);

    // A number this device already holds is refused before any server call.
    pageFlow()->startSignUp();
    // The same number as in Alice's stored slot.
    pageFlow()->setPhone(QStringLiteral("+46701111111"));
    run(pageFlow()->sendCode());
    EXPECT_EQ(pageFlow()->errorCode(), QStringLiteral("account_on_phone"));
    // Calls are logged as a name, a space and an argument, so the trailing space matches a start
    // call for whatever number.
    EXPECT_FALSE(api->calls.join(",").contains("start "));

    // The refusal leaves the flow usable: the same controller goes back to welcome and signs up
    // with another number.
    QPointer<OnboardingController> flow = pageFlow();
    flow->go(Step::welcome);
    signUp(*flow, QStringLiteral("0702222222"));
    ASSERT_EQ(flow->step(), Step::done);
    page()->finish();
    kit::await(std::move(adding));
    settle();
    EXPECT_EQ(slotIds(), (QStringList{"0", "s1"}));
    EXPECT_EQ(state->slot(), "s1");
    const auto added = state->phones().slot("s1");
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->accountId, "acc-carol");
    EXPECT_EQ(added->phone, QStringLiteral("+46702222222"));
    EXPECT_TRUE(secure.dump().value(SlotNames::session("s1")).contains("acc-carol"));
    EXPECT_EQ(state->navigator()->depth(), 0) << "the page has left and no restore is offered";
}

// The user closes the page while the enrolment is on its way: the late session must leave no
// session and no slot behind.
TEST_F(HarnessOnboarding, ClosingThePageDuringAnEnrolmentSignsTheLateSessionOutAndWipesTheSlot) {
    startSignedInAsAlice();
    api->enrolAs = "acc-late";
    // Five seconds on the fake clock, so the enrolment stays open until the test advances it.
    api->enrolTakes = 5s;
    auto adding = state->addAccount();
    settle();
    QPointer<OnboardingController> flow = pageFlow();
    ASSERT_TRUE(flow);
    flow->startSignUp();
    flow->setBirth(1990, 4, countryByCode(QStringLiteral("SE")));
    flow->confirmBirth();
    flow->setAgreed(true);
    run(flow->continueAfterTerms());
    flow->setPhone(QStringLiteral("0703333333"));
    run(flow->sendCode());
    // Not passed to run(), which would wait for an enrolment that cannot end before the clock
    // moves.
    auto verifying = flow->verify(QStringLiteral("123456"));
    settle();
    ASSERT_TRUE(flow->busy());
    page()->close();
    settle();
    // The enrolment is logged only once its delay is over, so this proves that the page closed
    // first.
    EXPECT_FALSE(api->calls.contains("enrol acc-late"));
    clock.advance(5s);
    kit::await(std::move(verifying));
    kit::await(std::move(adding));
    settle();
    EXPECT_TRUE(api->calls.contains("enrol acc-late"));
    // The logout names acc-late, so it is the late session that is signed out and not Alice's.
    EXPECT_TRUE(api->calls.contains("logout at-acc-late"));
    EXPECT_EQ(slotIds(), QStringList{"0"});
    EXPECT_EQ(state->slot(), "0");
    // The device key of the abandoned slot has to go along with its session.
    const auto values = secure.dump();
    EXPECT_FALSE(values.contains(SlotNames::session("s1")));
    EXPECT_FALSE(values.contains(SlotNames::deviceKey("s1")));
}

TEST_F(HarnessOnboarding, TheWindowShowsTheFlowAndItsDoneEntersTheShell) {
    api->enrolAs = "acc-new";
    // The window is mounted before the state starts, so it shows the flow from the splash on.
    make();
    const auto root = mountRoot();
    kit::QmlHarness& ui = *root;
    state->start();
    ui.waitUntil([&] { return !ui.findAll("onboarding-splash").isEmpty(); });
    EXPECT_TRUE(ui.find("onboarding-splash")->isVisible());
    EXPECT_TRUE(ui.findAll("desktop-link-qr").isEmpty());
    ui.click(ui.find("onboarding-splash"));
    ui.waitUntil([&] { return !ui.findAll("onboarding-welcome").isEmpty(); });
    // The controller is driven directly; the window has to follow it to done and enter the shell
    // without the test calling onboardingDone().
    signUp(*state->onboarding(), QStringLiteral("070 123 45 67"));
    ui.waitUntil([&] { return !ui.findAll("shell-0").isEmpty(); });
    EXPECT_TRUE(ui.find("shell-0")->isVisible());
    EXPECT_EQ(state->phones().slot("0")->phone, QStringLiteral("+46701234567"));
}

TEST_F(HarnessOnboarding, TheAddAccountPageShowsTheFlowAtWelcome) {
    const auto root = signedInRoot();
    kit::QmlHarness& ui = *root;
    auto adding = state->addAccount();
    ui.waitUntil([&] { return !ui.findAll("onboarding-welcome").isEmpty(); });
    EXPECT_TRUE(ui.find("onboarding-welcome")->isVisible());
    EXPECT_TRUE(ui.findAll("desktop-link-qr").isEmpty());
    // Closing the page lets the pending addAccount() task end, with Alice's slot as the only one
    // left.
    page()->close();
    kit::await(std::move(adding));
    ui.waitUntil([&] { return ui.findAll("add-account-close").isEmpty(); });
    EXPECT_EQ(state->phones().all().size(), 1);
}

TEST_F(HarnessOnboarding, TheBusinessJoinEntrySitsAtTheBottomOfTheFlowAndItsDoneFinishesThePage) {
    const auto root = signedInRoot();
    kit::QmlHarness& ui = *root;
    api->enrolAs = "acc-carol";
    auto adding = state->addAccount();
    ui.waitUntil([&] { return !ui.findAll("join-business-entry").isEmpty(); });
    QQuickItem* entry = ui.find("join-business-entry");
    // The page slides in; at rest the entry is centred 16 px above the bottom edge. Centring
    // aligns to whole pixels, so an entry of odd width sits half a pixel off.
    ui.waitUntil([&] {
        // The bottom centre of the entry in window coordinates. An entry 101 px wide in a 400 px
        // window would start at 149.5, rounded to 150, which puts its centre at 200.5 instead of
        // 200.
        const QPointF at = entry->mapToScene(QPointF(entry->width() / 2, entry->height()));
        return qAbs(at.x() - ui.window()->width() / 2.0) <= 0.5;
    });
    const QPointF bottom = entry->mapToScene(QPointF(entry->width() / 2, entry->height()));
    EXPECT_NEAR(bottom.y(), ui.window()->height() - 16, 0.5);
    ASSERT_NE(page()->device(), nullptr);
    // The page already works on slot s1 before anyone has signed in there.
    EXPECT_EQ(page()->device()->property("slot").toString(), "s1");

    // A seat-code join that stored a session ends the page like a finished sign-in.
    signUp(*pageFlow(), QStringLiteral("0702222222"));
    ASSERT_FALSE(entry->childItems().isEmpty());
    // Invoked by name, as the child is reached only as a plain QQuickItem. The check above keeps
    // first() from running on an empty list.
    QMetaObject::invokeMethod(entry->childItems().first(), "done");
    kit::await(std::move(adding));
    settle();
    EXPECT_EQ(slotIds(), (QStringList{"0", "s1"}));
    EXPECT_EQ(state->slot(), "s1");
}

// A controller let go of while a call runs must outlive the call, which resumes into it.
TEST_F(HarnessOnboarding, AFlowReplacedDuringACallStaysUntilTheCallEnds) {
    api->enrolTakes = 5s;
    startAndSettle();
    QPointer<OnboardingController> old = state->onboarding();
    ASSERT_TRUE(old);
    old->startSignUp();
    old->setBirth(1990, 4, countryByCode(QStringLiteral("SE")));
    old->confirmBirth();
    old->setAgreed(true);
    run(old->continueAfterTerms());
    old->setPhone(QStringLiteral("0704444444"));
    run(old->sendCode());
    auto verifying = old->verify(QStringLiteral("123456"));
    settle();
    ASSERT_TRUE(old->busy());
    // Replaces the flow while its verify() is still suspended; the new one opens at welcome.
    state->toOnboarding(false);
    // Flushes deferred deletions, so a controller already marked for deletion would be gone by the
    // next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(old);
    EXPECT_NE(state->onboarding(), old.data());
    EXPECT_EQ(state->onboarding()->step(), Step::welcome);
    clock.advance(5s);
    kit::await(std::move(verifying));
    // With the call ended nothing holds the old controller any more, and this flush deletes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
}

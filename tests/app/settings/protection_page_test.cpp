/*
 * Checks the protection page, with its passkey, authenticator and app lock, and the screen that
 * sets an authenticator up, all without a server. ProtectionFixture hands the page model lambdas
 * whose answers are plain fields: a test sets a field, runs a flow and reads what was recorded.
 * The lambdas read the fields when they are called, so answers can change between calls on one
 * open page. The setup screen tests use no fixture and build their own dependencies.
 */
#include "api/api_error.h"
#include "kit/await.h"
#include "settings/app_settings.h"
#include "settings/authenticator_setup_screen.h"
#include "settings/protection_page.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

using kit::spin;

// The protection calls with answers a test sets, each taking a moment like the server.
class ProtectionFixture : public ::testing::Test {
protected:
    AppSettings settings;
    // Empty makes the load throw a 500, which puts the page in its failed state.
    std::optional<Protection> protectionAnswer = Protection{0, false, false};
    int protectionLoads = 0;
    // For this and the two below, null means the call succeeds.
    std::exception_ptr passkeyFails;
    std::exception_ptr setupFails;
    std::exception_ptr disableFails;
    // Filled before the call waits or fails, so a refused code is listed too.
    QStringList disabledWith;
    bool canLock = true;
    bool owner = true;
    QStringList unlockReasons;
    std::optional<bool> setupResult = true;
    QList<AuthenticatorSetup> setupsShown;
    QStringList said;
    // Declared last so it is destroyed first, while the settings and fields its callbacks use
    // still exist.
    std::unique_ptr<ProtectionPageModel> page;

    // Makes a new page and waits until its first load has ended, well or badly. Calling it again
    // replaces the page; the new one is built before the old one is destroyed, so for a moment
    // both use the same settings.
    void open() {
        ProtectionPageModel::Deps deps;
        deps.protection = [this]() -> QCoro::Task<Protection> {
            ++protectionLoads;
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            // Thrown after the wait, so the failure reaches the page later, as an answer would,
            // and not inside the call that started the load.
            if (!protectionAnswer)
                throw ApiError(500, "internal");
            Protection answer = *protectionAnswer;
            co_return answer;
        };
        deps.addPasskey = [this]() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            // Rethrowing a null exception_ptr is undefined, so it is checked first, here and in
            // the calls below.
            if (passkeyFails)
                std::rethrow_exception(passkeyFails);
        };
        deps.authenticatorSetup = [this]() -> QCoro::Task<AuthenticatorSetup> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (setupFails)
                std::rethrow_exception(setupFails);
            co_return AuthenticatorSetup{QStringLiteral("JBFHX9CSUMMI2IFV"),
                                         QStringLiteral("otpauth://totp/Varnok?secret=JB")};
        };
        deps.authenticatorDisable = [this](QString code) -> QCoro::Task<void> {
            disabledWith << code;
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (disableFails)
                std::rethrow_exception(disableFails);
        };
        // No wait here or in deviceUnlock: the task is finished as soon as it is called, and only
        // the fields decide the outcome.
        deps.canLockApp = [this]() -> QCoro::Task<bool> { co_return canLock; };
        deps.deviceUnlock = [this](QString reason) -> QCoro::Task<bool> {
            unlockReasons << reason;
            co_return owner;
        };
        deps.openSetup = [this](AuthenticatorSetup setup) -> QCoro::Task<bool> {
            setupsShown << setup;
            co_return setupResult.value_or(false);
        };
        page = std::make_unique<ProtectionPageModel>(&settings, std::move(deps), nullptr,
                                                     [this](const QString& t) { said << t; });
        kit::eventually([this] { return page->state() != u"loading"; });
    }
};

} // namespace

TEST_F(ProtectionFixture, TheRowsFollowTheLoadedStateAndTheLockCardEveryState) {
    // The expected texts turn on the passkey count: 0 gives the sign-in hint, 1 gives "1 passkey
    // added" and 3 gives "3 passkeys added". A failed load shows the same texts as an account with
    // nothing turned on.
    struct Row {
        std::optional<Protection> answer;
        QString state, authenticator, button, passkeys, email;
        bool emailEnabled;
    } rows[] = {
        {Protection{0, false, false}, "loaded",
         "Google Authenticator, Microsoft Authenticator or similar", "Turn on",
         "Sign in with your fingerprint or face on this or another device", "Coming soon", false},
        {Protection{1, true, true}, "loaded", "On", "Turn off", "1 passkey added",
         "A code by e-mail when you move to a new phone", true},
        {Protection{3, false, false}, "loaded",
         "Google Authenticator, Microsoft Authenticator or similar", "Turn on", "3 passkeys added",
         "Coming soon", false},
        {std::nullopt, "failed", "Google Authenticator, Microsoft Authenticator or similar",
         "Turn on", "Sign in with your fingerprint or face on this or another device",
         "Coming soon", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.passkeys.toStdString());
        protectionAnswer = row.answer;
        open();
        EXPECT_EQ(page->state(), row.state);
        EXPECT_EQ(page->authenticatorSubtitle(), row.authenticator);
        EXPECT_EQ(page->authenticatorButton(), row.button);
        EXPECT_EQ(page->passkeySubtitle(), row.passkeys);
        EXPECT_EQ(page->emailSubtitle(), row.email);
        EXPECT_EQ(page->emailEnabled(), row.emailEnabled);
    }
    // A failed load is retried from its button; the lock switch never waited for it.
    protectionAnswer = Protection{2, false, false};
    // The last row left the page failed, which is the state a retry starts from.
    page->retry();
    // Read before the event loop runs again, since the answer comes about a millisecond later.
    EXPECT_EQ(page->state(), "loading");
    kit::eventually([this] { return page->state() == u"loaded"; });
    EXPECT_EQ(page->passkeySubtitle(), "2 passkeys added");
}

TEST_F(ProtectionFixture, TheAppLockTurnsOnOnlyAfterTheOwnerAndOffWithoutAsking) {
    // asked is how many times the owner is asked to unlock. A phone that cannot lock is told so
    // before any unlock, so that row expects 0 even though its owner would pass.
    struct Row {
        bool canLock, owner;
        bool lockOn;
        int asked;
        QStringList said;
    } rows[] = {
        {true, true, true, 1, {}},
        {true, false, false, 1, {}},
        {false, true, false, 0, {"Set up a fingerprint, face or screen lock on your phone first."}},
    };
    open();
    // One page serves all the rows, since the lambdas read canLock and owner at each call.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asked);
        // Written straight to the settings so each row starts with the lock off, whatever the row
        // before left.
        settings.appLock = false;
        canLock = row.canLock;
        owner = row.owner;
        unlockReasons.clear();
        said.clear();
        kit::await(page->switchAppLock(true));
        spin();
        EXPECT_EQ(settings.appLock, row.lockOn);
        EXPECT_EQ(page->appLock(), row.lockOn);
        EXPECT_EQ(unlockReasons, row.asked ? QStringList{"Unlock Varnok"} : QStringList{});
        EXPECT_EQ(said, row.said);
    }
    unlockReasons.clear();
    // Set directly, without the owner's unlock, so a reason recorded below could only come from
    // turning the lock off.
    settings.appLock = true;
    kit::await(page->switchAppLock(false));
    spin();
    EXPECT_FALSE(settings.appLock);
    EXPECT_TRUE(unlockReasons.isEmpty()) << "turning it off asks nothing";
}

TEST_F(ProtectionFixture, PasskeysAndTheAuthenticatorSayTheirOutcomeAndReloadOnSuccess) {
    open();
    // The open has already loaded once, so the reload after a success is measured against this
    // count: 1 becomes 2.
    const int loads = protectionLoads;
    kit::await(page->passkey());
    EXPECT_EQ(said.last(), "Passkey added.");
    kit::eventually([&] { return protectionLoads == loads + 1; });

    // Not an ApiError: a failure of another type must end in the same message instead of leaving
    // the flow.
    passkeyFails = std::make_exception_ptr(std::runtime_error("platform"));
    kit::await(page->passkey());
    EXPECT_EQ(said.last(), "No passkey was added.");

    // On through the setup screen, which got the server's setup.
    kit::await(page->authenticatorOnFlow());
    ASSERT_EQ(setupsShown.size(), 1);
    EXPECT_EQ(setupsShown[0].secret, "JBFHX9CSUMMI2IFV");
    EXPECT_EQ(said.last(), "Authenticator app is on.");

    // A setup closed without success says nothing.
    said.clear();
    setupResult = false;
    kit::await(page->authenticatorOnFlow());
    EXPECT_TRUE(said.isEmpty());

    // The failure comes from fetching the setup, before openSetup is reached. The count of shown
    // setups therefore stays at 2: the one that succeeded and the one that was closed.
    setupFails = std::make_exception_ptr(ApiError(429, "retry_later"));
    kit::await(page->authenticatorOnFlow());
    EXPECT_EQ(said.last(), "Too many tries. Wait a few minutes.");
    EXPECT_EQ(setupsShown.size(), 2) << "no screen after a failed setup";
}

TEST_F(ProtectionFixture, TurningTheAuthenticatorOffAsksForSixDigitsAndMapsRefusals) {
    protectionAnswer = Protection{0, true, false};
    open();
    // Of the refusals tried, a wrong code and too many tries have their own text. A server error
    // and a lost network share the general one.
    struct Row {
        std::exception_ptr fails;
        QString said;
    } rows[] = {
        {nullptr, "Authenticator app is off."},
        {std::make_exception_ptr(ApiError(400, "invalid_code")),
         "That code is not right. Check the time on your phone and try the newest code."},
        {std::make_exception_ptr(ApiError(429, "retry_later")),
         "Too many tries. Wait a few minutes."},
        {std::make_exception_ptr(ApiError(500, "internal")), "Something went wrong. Try again."},
        {std::make_exception_ptr(ApiError::network()), "Something went wrong. Try again."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.said.toStdString());
        disableFails = row.fails;
        disabledWith.clear();
        // Started but not awaited: the flow stands still until the dialog is answered, so awaiting
        // it here would not come back. The spin lets it open the dialog.
        auto flow = page->authenticatorOffFlow();
        spin();
        CodeDialog* dialog = page->openCodeDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), "Turn off the authenticator app?");
        // Characters other than digits are dropped, so "12a34-5" becomes "12345", one digit short.
        dialog->setField(QStringLiteral("12a34-5"));
        EXPECT_EQ(dialog->field(), "12345");
        dialog->confirm();
        spin();
        EXPECT_EQ(page->openCodeDialog(), dialog) << "five digits do not confirm";
        // Digits after the sixth are cut, so "1234567" becomes "123456", and that is what must be
        // sent.
        dialog->setField(QStringLiteral("1234567"));
        EXPECT_EQ(dialog->field(), "123456");
        dialog->confirm();
        // The confirmed dialog has given the flow its code, so it can now run to its end. The task
        // is moved because it cannot be copied.
        kit::await(std::move(flow));
        EXPECT_EQ(page->openCodeDialog(), nullptr);
        EXPECT_EQ(disabledWith, QStringList{"123456"});
        EXPECT_EQ(said.last(), row.said);
    }

    // Cancelled: nothing is sent.
    disabledWith.clear();
    auto flow = page->authenticatorOffFlow();
    spin();
    ASSERT_NE(page->openCodeDialog(), nullptr);
    // Cancelling must also end the flow, or the await below would not return.
    page->openCodeDialog()->cancel();
    kit::await(std::move(flow));
    EXPECT_TRUE(disabledWith.isEmpty());
}

TEST_F(ProtectionFixture, APageClosedWithItsCodeDialogOpenEndsTheFlowQuietly) {
    protectionAnswer = Protection{0, true, false};
    open();
    auto flow = page->authenticatorOffFlow();
    spin();
    ASSERT_NE(page->openCodeDialog(), nullptr);
    // The flow is suspended on the dialog when its page is destroyed. It must still finish,
    // without sending a code and without saying anything through the page that is gone.
    page.reset();
    kit::await(std::move(flow));
    EXPECT_TRUE(disabledWith.isEmpty());
    EXPECT_TRUE(said.isEmpty());
}

TEST(AuthenticatorSetup, OnlyTheAuthenticatorSchemeReachesTheUrlHandler) {
    struct Row {
        QString uri;
        bool opens;
    } rows[] = {
        {"otpauth://totp/Varnok:alice?secret=JB", true},
        {"OTPAUTH://totp/Varnok?secret=JB", true},
        {"https://example.org/otpauth", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"otpauth", false},
        {"", false},
    };
    // The scheme is compared without regard to case, so the upper-case address opens. The word
    // elsewhere in an address, or alone without a colon, is not enough.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uri.toStdString());
        QStringList opened, said;
        AuthenticatorSetupScreen::Deps deps;
        deps.openUrl = [&](const QString& uri) {
            opened << uri;
            return true;
        };
        deps.say = [&](const QString& t) { said << t; };
        AuthenticatorSetupScreen screen({QStringLiteral("KEY"), row.uri}, deps, nullptr);
        screen.openApp();
        EXPECT_EQ(opened.size(), row.opens ? 1 : 0);
        // An address that is refused is not dropped in silence: something is said exactly when
        // nothing was opened.
        EXPECT_EQ(said.isEmpty(), row.opens);
    }
    // A handler that takes nothing, or throws, is the same as no app.
    for (bool throws : {false, true}) {
        QStringList said;
        AuthenticatorSetupScreen::Deps deps;
        deps.openUrl = [throws](const QString&) -> bool {
            if (throws)
                throw std::runtime_error("portal");
            return false;
        };
        deps.say = [&](const QString& t) { said << t; };
        AuthenticatorSetupScreen screen({QStringLiteral("KEY"), "otpauth://totp/x"}, deps, nullptr);
        screen.openApp();
        EXPECT_EQ(said, QStringList{"No authenticator app found. Install one, or type the key by "
                                    "hand."});
    }
}

TEST(AuthenticatorSetup, TheKeyShowsInGroupsAndCopiesAsSent) {
    // Groups are four characters counted from the start, and the last may be shorter: "ABCDEF"
    // becomes "ABCD EF". A full last group adds no space at the end, and an empty key stays empty.
    struct Row {
        QString key, shown;
    } rows[] = {
        {"JBFHX9CSUMMI2IFVJBFHX9CSUMMI2IFV", "JBSW Y3DP EHPK 3PXP JBSW Y3DP EHPK 3PXP"},
        {"ABCDEFGH", "ABCD EFGH"},
        {"ABCDEF", "ABCD EF"},
        {"ABC", "ABC"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(groupedKey(row.key), row.shown) << row.key.toStdString();

    QStringList copied, said;
    AuthenticatorSetupScreen::Deps deps;
    deps.copy = [&](const QString& t) { copied << t; };
    deps.say = [&](const QString& t) { said << t; };
    AuthenticatorSetupScreen screen({QStringLiteral("JBFHX9CSUMMI2IFV"), "otpauth://x"}, deps,
                                    nullptr);
    EXPECT_EQ(screen.key(), "JBSW Y3DP EHPK 3PXP");
    screen.copyKey();
    // The spaces are for reading only, so the copied key is the one the setup came with.
    EXPECT_EQ(copied, QStringList{"JBFHX9CSUMMI2IFV"});
    EXPECT_EQ(said, QStringList{"Copied."});
}

TEST(AuthenticatorSetup, TurnOnWaitsForSixDigitsAndOneConfirmationAtATime) {
    // refuse is looked at before other in the confirm call; with both empty the code is accepted.
    std::optional<ApiError> refuse;
    std::exception_ptr other;
    QStringList sent;
    // Optional, so that a screen not closed yet differs from one closed with false.
    std::optional<bool> closed;
    AuthenticatorSetupScreen::Deps deps;
    deps.confirm = [&](QString code) -> QCoro::Task<void> {
        sent << code;
        // Long enough for the test to look at the screen while the confirmation still runs.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (refuse)
            throw *refuse;
        if (other)
            std::rethrow_exception(other);
    };
    deps.close = [&](bool on) { closed = on; };
    AuthenticatorSetupScreen screen({QStringLiteral("KEY"), "otpauth://x"}, deps, nullptr);
    EXPECT_FALSE(screen.canConfirm());
    screen.setField(QStringLiteral("12345"));
    EXPECT_FALSE(screen.canConfirm());
    // Called although canConfirm is false: confirm has to check the field itself, since a caller
    // may not have asked.
    screen.confirm();
    EXPECT_TRUE(sent.isEmpty());

    struct Row {
        std::optional<ApiError> refuse;
        std::exception_ptr other;
        QString error;
    } rows[] = {
        {ApiError(400, "invalid_code"), nullptr,
         "That code is not right. Check the time on your phone and try the newest code."},
        // This screen has no text of its own for too many tries.
        {ApiError(429, "retry_later"), nullptr, "Something went wrong. Try again."},
        {std::nullopt, std::make_exception_ptr(std::runtime_error("x")),
         "Something went wrong. Try again."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error.toStdString());
        refuse = row.refuse;
        other = row.other;
        screen.setField(QStringLiteral("654321"));
        EXPECT_TRUE(screen.canConfirm());
        // A QCoro task starts at once and runs to its first wait, so the screen is already running
        // on the next line while the confirm call sits in its 5 ms.
        auto confirming = screen.confirmCode();
        EXPECT_TRUE(screen.running());
        EXPECT_FALSE(screen.canConfirm()) << "no second confirmation while one runs";
        // This counts from the second row on, when the error of the row before is still on the
        // screen as the new confirmation starts.
        EXPECT_TRUE(screen.error().isEmpty()) << "the error clears as the next one starts";
        kit::await(std::move(confirming));
        EXPECT_FALSE(screen.running());
        EXPECT_EQ(screen.error(), row.error);
        // A refused code leaves the screen open for another try.
        EXPECT_FALSE(closed.has_value());
    }
    // The field is not set again: the refused code is still there, and confirming it once more now
    // succeeds.
    refuse.reset();
    other = nullptr;
    kit::await(screen.confirmCode());
    EXPECT_EQ(closed, true);
    // Three refused codes and the accepted one; the five-digit try at the start sent nothing.
    EXPECT_EQ(sent.size(), 4);
}

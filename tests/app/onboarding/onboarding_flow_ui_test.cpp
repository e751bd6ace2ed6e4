/*
 * Drives OnboardingFlow.qml by clicks and typing over the fixture's controller, and checks both
 * what is drawn and the step the controller ends on. A case walks the controller to a start state,
 * in most cases before load() builds the QML, then takes hold of a screen through screen(), which
 * waits until the previous one has gone. Scripted server and enrolment answers are queued before
 * the click that uses them, because the click starts the call. Item pointers belong to the screen
 * they were found in, so look items up again after a change of screen.
 */
#include "kit/qml_harness.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_qml.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/locale_scope.h"
#include "onboarding/onboarding_types.h"
#include "onboarding_fixture.h"
#include "theme/theme_types.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using namespace fixture;

// The QML holds a plain pointer to the controller inside o. Members are destroyed in reverse
// order, so ui goes first and the QML never outlives the controller it is bound to; keep ui below
// o.
struct FlowUi {
    Onboarding o;
    std::unique_ptr<kit::QmlHarness> ui;

    // Kept apart from construction so that a case can first walk o.c to a state and have the flow
    // open there. The type registrations must come before the harness, which loads QML that uses
    // those types.
    void load() {
        registerThemeTypes();
        registerL10nQml();
        registerOnboardingTypes();
        ui = std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/onboarding/OnboardingFlow.qml")),
            QVariantMap{{"controller", QVariant::fromValue<QObject*>(&o.c)}}, QSize(480, 800),
            QStringList{QStringLiteral("qrc:/qt/qml")});
    }
    // The screen shown once the cross-fade has ended: the only one of its name left.
    QQuickItem* screen(const char* name) {
        const QString key = QStringLiteral("onboarding-") + QString::fromLatin1(name);
        ui->waitUntil([&] {
            const auto all = ui->findAll(QStringLiteral("onboarding-"));
            int roots = 0;
            bool found = false;
            // Buttons and the error text share the "onboarding-" prefix with the screen roots, so
            // they are skipped and only roots are counted. A new item with that prefix inside a
            // screen must be added to this list, or the count never comes down to one and the wait
            // cannot succeed.
            for (QQuickItem* item : all) {
                const QString n = item->objectName();
                if (n == QLatin1String("onboarding-back") ||
                    n == QLatin1String("onboarding-primary") ||
                    n == QLatin1String("onboarding-secondary") ||
                    n == QLatin1String("onboarding-error") ||
                    n == QLatin1String("onboarding-authenticator"))
                    continue;
                ++roots;
                found = found || n == key;
            }
            // During a cross-fade from splash to welcome both roots exist, so found is already
            // true while roots is 2. Waiting for exactly one root keeps a case from clicking in a
            // screen that is still fading.
            return found && roots == 1;
        });
        return ui->find(key);
    }
    QString text(QQuickItem* item) { return item->property("text").toString(); }
    // Items of a name inside the current screen that are shown.
    QList<QQuickItem*> shown(QQuickItem* root, const QString& name) {
        // Searches below the given screen only, and drops hidden items, since a button may be in
        // the tree without being shown. The list is empty when nothing matches, and value(0) on it
        // then gives a null pointer.
        QList<QQuickItem*> out;
        for (QQuickItem* item : root->findChildren<QQuickItem*>())
            if (item->objectName() == name && item->isVisible())
                out.append(item);
        return out;
    }
};

TEST(OnboardingFlowUi, SplashTapAndWelcomeButtonsLeadOnAndBackReturns) {
    FlowUi f;
    f.load();
    QQuickItem* splash = f.screen("splash");
    f.ui->click(splash);
    QQuickItem* welcome = f.screen("welcome");
    auto buttons = f.shown(welcome, QStringLiteral("onboarding-primary"));
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(f.text(buttons[0]), QStringLiteral("Get started"));
    f.ui->click(buttons[0]);
    QQuickItem* privacy = f.screen("privacy");
    EXPECT_EQ(f.o.c.step(), Step::privacy);
    const auto back = f.shown(privacy, QStringLiteral("onboarding-back"));
    ASSERT_EQ(back.size(), 1);
    f.ui->click(back[0]);
    f.screen("welcome");
    EXPECT_EQ(f.o.c.step(), Step::welcome);
}

TEST(OnboardingFlowUi, TermsButtonOnlyWhileTheBoxIsTicked) {
    FlowUi f;
    // Jumping to the step before load() opens the flow directly on the terms, with the box not yet
    // ticked.
    f.o.c.go(Step::terms);
    f.load();
    QQuickItem* terms = f.screen("terms");
    auto primary = f.shown(terms, QStringLiteral("onboarding-primary"));
    ASSERT_EQ(primary.size(), 1);
    EXPECT_FALSE(primary[0]->isEnabled());
    QQuickItem* agree = f.ui->find(QStringLiteral("agree"));
    // Ticking does not change the step, so the button pointer found above stays good for all three
    // checks: disabled, enabled, then disabled again.
    f.ui->click(agree);
    EXPECT_TRUE(f.o.c.agreed());
    EXPECT_TRUE(primary[0]->isEnabled());
    f.ui->click(agree);
    EXPECT_FALSE(f.o.c.agreed());
    EXPECT_FALSE(primary[0]->isEnabled());
}

TEST(OnboardingFlowUi, CodeScreenFromTheEmailCardNamesTheAccountEmailAndGoesBackToTheCards) {
    FlowUi f;
    f.o.atExistingAccount();
    f.load();
    f.screen("existingAccount");
    // The walk to the existing account used up the first start answer, and the e-mail card asks
    // for a new code, so a second one has to be waiting before the click.
    f.o.identity.starts.push_back(started("v-2"));
    f.ui->click(f.ui->find(QStringLiteral("confirm-with-email")));
    QQuickItem* code = f.screen("code");
    EXPECT_EQ(f.o.c.channel(), QStringLiteral("email"));
    // Gathers the text of every visible item, so the check does not depend on which item carries
    // the sentence. Items without a text property add an empty string, and the joined list is
    // printed if the sentence is absent.
    QStringList texts;
    for (QQuickItem* item : code->findChildren<QQuickItem*>())
        if (item->isVisible())
            texts << item->property("text").toString();
    EXPECT_TRUE(
        texts.contains(QStringLiteral("We sent a 6-digit code to the email on your account.")))
        << texts.join(QLatin1Char('|')).toStdString();
    f.ui->click(f.shown(code, QStringLiteral("onboarding-back")).value(0));
    f.screen("existingAccount");
}

TEST(OnboardingFlowUi, PendingRecoveryWithoutAuthenticatorShowsOnlyBackToStart) {
    FlowUi f;
    // With no factors there is nothing more to enter here, which leaves the way back as the only
    // button, shown as the primary one.
    f.o.atRecoveryPending({});
    f.load();
    QQuickItem* pending = f.screen("recoveryPending");
    EXPECT_TRUE(f.shown(pending, QStringLiteral("authenticator-code")).isEmpty());
    EXPECT_TRUE(f.shown(pending, QStringLiteral("onboarding-secondary")).isEmpty());
    const auto primary = f.shown(pending, QStringLiteral("onboarding-primary"));
    ASSERT_EQ(primary.size(), 1);
    EXPECT_EQ(f.text(primary[0]), QStringLiteral("Back to start"));
}

TEST(OnboardingFlowUi, AuthenticatorCodeFromThePendingScreenFinishesTheMove) {
    FlowUi f;
    f.o.atRecoveryPending({QStringLiteral("authenticator")});
    f.load();
    QQuickItem* pending = f.screen("recoveryPending");
    // The signal is declared in QML and has no C++ member pointer, hence the string form of
    // SIGNAL. The spy must exist before the click, or an early emission would be lost.
    QSignalSpy done(f.ui->root(), SIGNAL(done()));
    // One click uses both answers: the recovery comes back ready with a token, and the enrolment
    // that follows then succeeds and signs the device in.
    f.o.identity.recoveries.push_back(ready(QStringLiteral("et-2")));
    f.o.device.enrolls.push_back(fakes::Done{});
    f.ui->type(f.ui->find(QStringLiteral("authenticator-code")), QStringLiteral("654321"));
    f.ui->click(f.shown(pending, QStringLiteral("onboarding-authenticator")).value(0));
    f.screen("deviceSetup");
    f.ui->waitUntil([&] { return done.size() == 1; });
    EXPECT_EQ(f.o.c.step(), Step::done);
    EXPECT_TRUE(f.o.sessions.isSignedIn());
    // The token rt-1 came with the pending answer from the fixture, so this shows that the
    // controller kept it and sent it together with the typed code.
    EXPECT_EQ(f.o.identity.calls.last(), QStringLiteral("recoverWithAuthenticator rt-1 654321"));
}

TEST(OnboardingFlowUi, DeviceSetupOffersTryAgainOnlyAfterAFailure) {
    FlowUi f;
    f.o.withBirth();
    f.o.atCode(true);
    // A single verify() runs through all three answers: the number has no account (false), an
    // account is made, and the enrolment fails. The failure leaves the controller on the device
    // setup step, where trying again is possible.
    f.o.identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), false});
    f.o.identity.accounts.emplace_back(AccountResult{QStringLiteral("et")});
    f.o.device.enrolls.push_back(ApiError(0, QStringLiteral("network")));
    kit::await(f.o.c.verify(QStringLiteral("123456")));
    ASSERT_EQ(f.o.c.step(), Step::deviceSetup);
    f.load();
    QQuickItem* setup = f.screen("deviceSetup");
    auto primary = f.shown(setup, QStringLiteral("onboarding-primary"));
    ASSERT_EQ(primary.size(), 1);
    EXPECT_EQ(f.text(primary[0]), QStringLiteral("Try again"));
    EXPECT_TRUE(primary[0]->isEnabled());
    EXPECT_EQ(f.text(f.shown(setup, QStringLiteral("onboarding-error")).value(0)),
              QStringLiteral("Can't reach Varnok. Check your connection and try again."));
    QSignalSpy done(f.ui->root(), SIGNAL(done()));
    f.o.device.enrolls.push_back(fakes::Done{});
    f.ui->click(primary[0]);
    f.ui->waitUntil([&] { return done.size() == 1; });
    // The flow keeps showing device setup after done, so the same name is looked up again. The
    // button now carries the progress text and is disabled, which rules out a second enrolment by
    // tapping.
    QQuickItem* again = f.screen("deviceSetup");
    primary = f.shown(again, QStringLiteral("onboarding-primary"));
    ASSERT_EQ(primary.size(), 1);
    EXPECT_EQ(f.text(primary[0]), QStringLiteral("Getting this phone ready"));
    EXPECT_FALSE(primary[0]->isEnabled());
    EXPECT_EQ(done.size(), 1);
}

TEST(OnboardingFlowUi, PhoneRowStaysLeftToRightUnderArabic) {
    FlowUi f;
    f.o.c.startSignUp();
    f.o.c.go(Step::terms);
    f.load();
    // The language changes after the flow is loaded but before the phone screen exists, so the
    // flow is switched while running rather than started in Arabic.
    LocaleScope scope(appDelegates());
    scope.setFixedLocale(Locale(QStringLiteral("ar")));
    installLocaleScope(*f.ui->engine(), scope);
    // The phone screen is built under the right-to-left language.
    f.o.c.go(Step::phone);
    QQuickItem* phone = f.screen("phone");
    QQuickItem* back = f.shown(phone, QStringLiteral("onboarding-back")).value(0);
    ASSERT_TRUE(back);
    // The rest of the screen mirrors: the back button moves to the right edge.
    f.ui->waitUntil([&] { return back->mapToScene(QPointF(0, 0)).x() > phone->width() / 2; });
    // Scene coordinates are compared because x() is relative to each item's own parent. The dial
    // code must stay left of the number even though the screen around them is mirrored.
    QQuickItem* dial = f.ui->find(QStringLiteral("dial"));
    QQuickItem* number = f.ui->find(QStringLiteral("phone"));
    EXPECT_LT(dial->mapToScene(QPointF(0, 0)).x(), number->mapToScene(QPointF(0, 0)).x())
        << dial->mapToScene(QPointF(0, 0)).x() << " " << number->mapToScene(QPointF(0, 0)).x();
    // The widths stand at 2 to 3: a dial of 160 beside a number of 240 gives 480 on both sides.
    // The tolerance of 2 takes up rounding in the layout.
    EXPECT_NEAR(dial->width() * 3, number->width() * 2, 2.0);
}

} // namespace

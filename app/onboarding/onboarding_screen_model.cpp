/*
 * Turns the onboarding controller's state into texts, indexes and flags for QML, and sends taps
 * and typed input back to the controller. Each changed signal from the controller runs refresh(),
 * which rebuilds plan_ through planFor() and then emits changed(), so the getters read one
 * consistent plan. Texts come from two objects loaded together in setLocaleName(): catalogue_ for
 * phrases with arguments, l10n_ for plain keys looked up by property name. Actions choose their
 * controller call by the current step, and the ones that return a coroutine go through run().
 */
#include "onboarding/onboarding_screen_model.h"

#include "l10n/l10n.h"
#include "l10n/l10n_locale.h"
#include "l10n/onboarding/onboarding_l10n.h"
#include "l10n/onboarding/onboarding_l10n_qml.h"
#include "onboarding/countries.h"
#include "onboarding/error_messages.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QVariantMap>

using Step = OnboardingController::Step;

namespace {

// One row for a QML list; the keys must stay "value" and "text", the shape the header promises for
// each list here.
QVariantMap entry(const QVariant& value, const QString& text) {
    return QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("text"), text}};
}

} // namespace

OnboardingScreenModel::OnboardingScreenModel(QObject* parent)
    : QObject(parent) {
    // Loads the catalogues before anything else can run, so the other methods may dereference
    // catalogue_ without a null check.
    setLocaleName(localeName_);
}

OnboardingScreenModel::OnboardingScreenModel(OnboardingController& controller, QObject* parent)
    : OnboardingScreenModel(parent) {
    // The delegated constructor has already loaded the texts, so the changed() that refresh()
    // emits here finds them ready.
    setControllerObject(&controller);
}

// Defined here because the header only forward-declares the two l10n classes, and unique_ptr needs
// the complete types to delete them.
OnboardingScreenModel::~OnboardingScreenModel() = default;

QObject* OnboardingScreenModel::controllerObject() const {
    return controller_;
}

void OnboardingScreenModel::setControllerObject(QObject* controller) {
    // An object of another type casts to null and is handled like a null controller: the old one
    // is let go and the plan becomes empty.
    auto* c = qobject_cast<OnboardingController*>(controller);
    if (c == controller_)
        return;
    // Without this, a replaced controller that still lives would go on triggering refresh() for a
    // screen it no longer drives.
    if (controller_)
        disconnect(controller_, nullptr, this, nullptr);
    controller_ = c;
    if (c)
        connect(c, &OnboardingController::changed, this, &OnboardingScreenModel::refresh);
    refresh();
}

void OnboardingScreenModel::setLocaleName(const QString& name) {
    // The catalogue_ test lets the constructor's first call through, where name equals localeName_
    // but nothing is loaded yet.
    if (catalogue_ && name == localeName_)
        return;
    // The language part decides; a language without a catalogue reads English.
    const Locale wanted = Locale::parse(name);
    try {
        catalogue_ = lookupOnboardingL10n(wanted);
    } catch (const std::exception&) {
        catalogue_ = lookupOnboardingL10n(Locale(QStringLiteral("en")));
    }
    // Built from the name of the catalogue actually found, not from the requested one, so that
    // after the English fallback both objects speak the same language.
    l10n_ =
        std::make_unique<OnboardingL10nQml>(lookupOnboardingL10n(Locale(catalogue_->localeName())));
    // Keeps the requested name even after a fallback; country names and their sorting are asked
    // for with this name.
    localeName_ = name;
    emit changed();
}

void OnboardingScreenModel::setRightToLeft(bool rtl) {
    if (rtl == rightToLeft_)
        return;
    rightToLeft_ = rtl;
    emit changed();
}

// Recomputes the plan and announces it. The plan, shownStep_ and stepKey_ are all updated before
// the first signal, because QML reads the getters from inside the handlers. A change within one
// step, such as busy turning on, emits only changed() and leaves stepKey_ as it is.
void OnboardingScreenModel::refresh() {
    if (!controller_) {
        plan_ = ScreenPlan();
        emit changed();
        return;
    }
    plan_ = planFor(*controller_);
    // shownStep_ starts empty and an empty optional differs from every step, so the first refresh
    // with a controller counts as a move and takes stepKey_ from 0 to 1.
    const bool stepMoved = shownStep_ != controller_->step();
    shownStep_ = controller_->step();
    if (stepMoved)
        ++stepKey_;
    emit changed();
    // Comes after changed(), so bindings already hold the new step's texts when the flow reacts to
    // the new stepKey.
    if (stepMoved)
        emit stepChanged();
}

// Looks up a phrase without arguments by using the key as a property name of l10n_. An unknown key
// gives an invalid QVariant and so an empty string, not an error; a mistyped key in planFor()
// shows up as a blank text.
QString OnboardingScreenModel::text(const QString& key) const {
    if (key.isEmpty() || !l10n_)
        return {};
    return l10n_->property(key.toLatin1().constData()).toString();
}

QString OnboardingScreenModel::ltr(const QString& s) const {
    BuildContext ctx;
    ctx.direction = rightToLeft_ ? Qt::RightToLeft : Qt::LeftToRight;
    return L10nContext::ltrText(ctx, s);
}

// The switch has no default, so the compiler can warn when a new step gets no screen name.
QString OnboardingScreenModel::screen() const {
    if (!controller_)
        return {};
    switch (controller_->step()) {
    case Step::splash:
        return QStringLiteral("Splash");
    case Step::welcome:
        return QStringLiteral("Welcome");
    case Step::privacy:
        return QStringLiteral("Privacy");
    case Step::birth:
        return QStringLiteral("Birth");
    case Step::notEligible:
        return QStringLiteral("NotEligible");
    case Step::terms:
        return QStringLiteral("Terms");
    case Step::signIn:
        return QStringLiteral("SignIn");
    case Step::phone:
        return QStringLiteral("Phone");
    case Step::betaEmail:
        return QStringLiteral("BetaEmail");
    case Step::code:
        return QStringLiteral("Code");
    case Step::codeHelp:
        return QStringLiteral("CodeHelp");
    case Step::existingAccount:
        return QStringLiteral("ExistingAccount");
    case Step::recoveryPending:
        return QStringLiteral("RecoveryPending");
    case Step::deviceSetup:
    case Step::done:
        return QStringLiteral("DeviceSetup");
    }
    return {};
}

// Only the numbered sign-up steps have a label: birth has stepNumber 2 and yields stepOf(2, 3),
// while 0 gives an empty string.
QString OnboardingScreenModel::stepLabel() const {
    return plan_.stepNumber > 0 ? catalogue_->stepOf(plan_.stepNumber, 3) : QString();
}

QString OnboardingScreenModel::title() const {
    if (plan_.title == QLatin1String("recoveryReadyOn") && controller_ && controller_->readyAt()) {
        // The ready time is in microseconds and Qt wants milliseconds, hence the division by 1000.
        // The day is taken in local time: 23:30 UTC already falls on the next day for a user one
        // hour ahead.
        const QDate day =
            QDateTime::fromMSecsSinceEpoch(controller_->readyAt()->micros / 1000, Qt::LocalTime)
                .date();
        return catalogue_->recoveryReadyOn(day.toString(QStringLiteral("yyyy-MM-dd")));
    }
    return text(plan_.title);
}

// Keys whose phrase takes an argument are filled in here from the controller; the rest are plain
// lookups. A new subtitle with a placeholder needs its own branch, since text() passes no
// arguments.
QString OnboardingScreenModel::subtitle() const {
    if (!controller_)
        return {};
    const QString& key = plan_.subtitle;
    if (key == QLatin1String("notEligibleBody"))
        return catalogue_->notEligibleBody(countryName(localeName_, controller_->country()));
    if (key == QLatin1String("codeSentToNumber"))
        return catalogue_->codeSentToNumber(ltr(controller_->e164()));
    if (key == QLatin1String("codeSentToAddress"))
        return catalogue_->codeSentToAddress(ltr(controller_->email()));
    if (key == QLatin1String("codeHelpSubtitle"))
        return catalogue_->codeHelpSubtitle(ltr(controller_->e164()));
    return text(key);
}

// Mirrors the three resend keys planFor() can set. On other steps the key is empty and so is the
// result.
QString OnboardingScreenModel::resendBody() const {
    if (!controller_)
        return {};
    const QString& key = plan_.resendBody;
    if (key == QLatin1String("resendBySms"))
        return catalogue_->resendBySms(ltr(controller_->e164()));
    if (key == QLatin1String("resendByEmail"))
        return catalogue_->resendByEmail(ltr(controller_->email()));
    if (key == QLatin1String("resendAvailableIn"))
        return catalogue_->resendAvailableIn(resendSeconds());
    return {};
}

QString OnboardingScreenModel::errorText() const {
    if (!controller_ || !controller_->error())
        return {};
    return messageFor(*controller_->error(), *catalogue_);
}

bool OnboardingScreenModel::agreed() const {
    return controller_ && controller_->agreed();
}

QString OnboardingScreenModel::phone() const {
    return controller_ ? controller_->phone() : QString();
}

QString OnboardingScreenModel::email() const {
    return controller_ ? controller_->email() : QString();
}

QVariantList OnboardingScreenModel::countries() const {
    QVariantList out;
    for (const Country& c : sortedCountries(localeName_))
        out.append(entry(c.code(), countryName(localeName_, c)));
    return out;
}

// The position is searched in the same sorted list that countries() and dialEntries() are built
// from, so it fits both. It depends on the locale and must not be kept across a language change.
int OnboardingScreenModel::countryIndex() const {
    if (!controller_)
        return -1;
    const QList<Country> sorted = sortedCountries(localeName_);
    for (qsizetype i = 0; i < sorted.size(); ++i)
        if (sorted[i].code() == controller_->country().code())
            return int(i);
    return -1;
}

QVariantList OnboardingScreenModel::dialEntries() const {
    QVariantList out;
    // Uses the same order as countries(); a row reads like "France +33" and carries the country
    // code as its value.
    for (const Country& c : sortedCountries(localeName_))
        out.append(entry(c.code(), countryName(localeName_, c) + QStringLiteral(" +") + c.dial()));
    return out;
}

QString OnboardingScreenModel::dialField() const {
    if (!controller_)
        return {};
    return controller_->country().code() + QStringLiteral(" +") + controller_->country().dial();
}

QVariantList OnboardingScreenModel::months() const {
    const QString names[] = {
        catalogue_->monthJanuary(), catalogue_->monthFebruary(), catalogue_->monthMarch(),
        catalogue_->monthApril(),   catalogue_->monthMay(),      catalogue_->monthJune(),
        catalogue_->monthJuly(),    catalogue_->monthAugust(),   catalogue_->monthSeptember(),
        catalogue_->monthOctober(), catalogue_->monthNovember(), catalogue_->monthDecember(),
    };
    QVariantList out;
    for (int m = 1; m <= 12; ++m)
        out.append(entry(m, names[m - 1]));
    return out;
}

// Months are stored from 1 and rows count from 0: March is 3 and sits at index 2.
int OnboardingScreenModel::monthIndex() const {
    return controller_ && controller_->birthMonth() ? *controller_->birthMonth() - 1 : -1;
}

QVariantList OnboardingScreenModel::years() const {
    QVariantList out;
    if (!controller_)
        return out;
    for (int y : controller_->birthYears())
        out.append(entry(y, QString::number(y)));
    return out;
}

int OnboardingScreenModel::yearIndex() const {
    if (!controller_ || !controller_->birthYear())
        return -1;
    // indexOf() gives -1 for a year outside the offered list, which is also the value for no
    // choice.
    return int(controller_->birthYears().indexOf(*controller_->birthYear()));
}

// Takes over the coroutine and passes it to detach() with a short label for the action. The
// callers return void, so results reach the screen through the controller's changed signal.
void OnboardingScreenModel::run(QCoro::Task<void> task, const QString& what) {
    detach(this, std::move(task), what);
}

void OnboardingScreenModel::goBack() {
    if (controller_ && plan_.back)
        controller_->go(*plan_.back);
}

// Runs the main action of the current step. Unlike secondary() it doesn't look at the plan's
// enabled flag, so a keyboard submit reaches the controller even while the button is disabled.
// Only the code step uses field.
void OnboardingScreenModel::primary(const QString& field) {
    if (!controller_)
        return;
    OnboardingController& c = *controller_;
    switch (c.step()) {
    case Step::splash:
        c.go(Step::welcome);
        break;
    case Step::welcome:
        c.startSignUp();
        break;
    case Step::privacy:
        c.go(Step::birth);
        break;
    case Step::birth:
        c.confirmBirth();
        break;
    case Step::notEligible:
        c.go(Step::welcome);
        break;
    case Step::terms:
        run(c.continueAfterTerms(), QStringLiteral("accept terms"));
        break;
    case Step::signIn:
        c.useNumberInstead();
        break;
    case Step::phone:
        run(c.sendCode(), QStringLiteral("send code"));
        break;
    case Step::betaEmail:
        run(c.sendBetaCode(), QStringLiteral("send beta code"));
        break;
    case Step::code:
        run(c.verify(field), QStringLiteral("verify"));
        break;
    case Step::recoveryPending:
        // With an authenticator section the plan offers the way back to the start as the secondary
        // button, so the primary action does nothing.
        if (!plan_.authenticatorSection)
            c.go(Step::welcome);
        break;
    case Step::deviceSetup:
    case Step::done:
        // Only a failed setup can be retried here; without an error the plan shows this button
        // disabled.
        if (c.error())
            run(c.finishSetup(), QStringLiteral("finish setup"));
        break;
    // These steps have no primary button; their cards call resend(), changeNumber(),
    // confirmWithEmail() and smsOnly().
    case Step::codeHelp:
    case Step::existingAccount:
        break;
    }
}

// The steps handled here are those for which planFor() sets a secondary button; keep the two
// switches in step.
void OnboardingScreenModel::secondary() {
    if (!controller_ || !plan_.secondary || !plan_.secondary->enabled)
        return;
    OnboardingController& c = *controller_;
    switch (c.step()) {
    case Step::welcome:
        c.startSignIn();
        break;
    case Step::signIn:
        run(c.signInWithPasskey(), QStringLiteral("passkey sign-in"));
        break;
    case Step::code:
        c.go(Step::codeHelp);
        break;
    case Step::recoveryPending:
        c.go(Step::welcome);
        break;
    default:
        break;
    }
}

void OnboardingScreenModel::tapSplash() {
    if (controller_ && controller_->step() == Step::splash)
        controller_->go(Step::welcome);
}

void OnboardingScreenModel::resend() {
    if (!controller_ || controller_->step() != Step::codeHelp)
        return;
    // The same channel test picks the resend text in planFor(), so the card's wording and the call
    // agree.
    if (controller_->channel() == QLatin1String("beta_email"))
        run(controller_->sendBetaCode(), QStringLiteral("resend"));
    else
        run(controller_->sendCode(), QStringLiteral("resend"));
}

void OnboardingScreenModel::changeNumber() {
    if (controller_ && controller_->step() == Step::codeHelp)
        controller_->go(Step::phone);
}

void OnboardingScreenModel::confirmWithEmail() {
    // cardsEnabled is also true on the code-help step, so the step is checked too. On this step it
    // is false while busy, which keeps a second tap from starting another recovery.
    if (controller_ && plan_.cardsEnabled && controller_->step() == Step::existingAccount)
        run(controller_->recoverWithEmailToo(), QStringLiteral("recover with e-mail"));
}

void OnboardingScreenModel::smsOnly() {
    if (controller_ && plan_.cardsEnabled && controller_->step() == Step::existingAccount)
        run(controller_->recoverWithSmsOnly(), QStringLiteral("recover"));
}

void OnboardingScreenModel::useAuthenticatorCode(const QString& code) {
    // planFor() sets authenticatorSection only for recoveryPending, so this flag also stands for
    // the step check.
    if (controller_ && plan_.authenticatorSection)
        run(controller_->recoverWithAuthenticator(code), QStringLiteral("authenticator recovery"));
}

void OnboardingScreenModel::chooseBirthCountry(const QString& code) {
    if (controller_)
        controller_->setBirth(std::nullopt, std::nullopt, countryByCode(code));
}

void OnboardingScreenModel::chooseDial(const QString& code) {
    if (controller_)
        controller_->setCountry(countryByCode(code));
}

void OnboardingScreenModel::chooseMonth(int month) {
    // The range check keeps monthIndex() within the twelve rows of months().
    if (controller_ && month >= 1 && month <= 12)
        controller_->setBirth(std::nullopt, month);
}

void OnboardingScreenModel::chooseYear(int year) {
    if (controller_)
        controller_->setBirth(year, std::nullopt);
}

void OnboardingScreenModel::setAgreed(bool agreed) {
    if (controller_)
        controller_->setAgreed(agreed);
}

void OnboardingScreenModel::setPhone(const QString& phone) {
    if (controller_)
        controller_->setPhone(phone);
}

void OnboardingScreenModel::setEmail(const QString& email) {
    if (controller_)
        controller_->setEmail(email);
}

bool OnboardingScreenModel::takeDone() {
    // Asking before the step is done doesn't use up the single true answer. The flag belongs to
    // this model and stays set when the controller is replaced.
    if (doneTaken_ || !controller_ || controller_->step() != Step::done)
        return false;
    doneTaken_ = true;
    return true;
}

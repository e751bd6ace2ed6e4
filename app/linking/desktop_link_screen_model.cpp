/*
 * Turns the state of a desktop linker into what its screen draws: the code, the linking ring, a
 * trouble text or a plain spinner, exactly one at a time. The state getters work from the linker
 * at each call, and the one `changed` signal makes bindings read them again. The linker is not
 * owned; when it is absent or gone, the screen reads as starting and shows the spinner. Success
 * and retry go back to the owner through the two callbacks.
 */
#include "linking/desktop_link_screen_model.h"

#include "l10n/app_language.h"
#include "l10n/onboarding/onboarding_l10n.h"
#include "linking/desktop_linker.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>

namespace {

const OnboardingL10n& onboardingTexts() {
    return inAppLanguage(&lookupOnboardingL10n);
}

} // namespace

DesktopLinkScreenModel::DesktopLinkScreenModel(DesktopLinker* linker,
                                               std::function<void()> onLinked,
                                               std::function<void()> onRetry, bool restoreRetry,
                                               QObject* parent)
    : QObject(parent)
    , linker_(linker)
    , onLinked_(std::move(onLinked))
    , onRetry_(std::move(onRetry))
    , restoreRetry_(restoreRetry) {
    // A null linker is allowed; there is then nothing to follow or start.
    if (!linker_)
        return;
    // Connected before start(), so a change reported while starting is not missed.
    connect(linker_, &DesktopLinker::changed, this, &DesktopLinkScreenModel::onLinkerChanged);
    // Qt clears guarded pointers before it emits destroyed, so getters read on this signal already
    // see no linker.
    connect(linker_, &QObject::destroyed, this, &DesktopLinkScreenModel::changed);
    // The loop's end is awaited by the owner; the screen only starts it.
    auto loop = linker_->start();
    detach(this, std::move(loop), QStringLiteral("desktop link screen"));
}

DesktopLinkScreenModel::~DesktopLinkScreenModel() = default;

void DesktopLinkScreenModel::onLinkerChanged() {
    emit changed();
    // The linker is checked again because a listener to `changed` may have destroyed it.
    if (linker_ && linker_->phase() == DesktopLinker::Phase::linked && !linkedRun_) {
        // Set before the callback, so a change reported from inside it cannot run it a second
        // time.
        linkedRun_ = true;
        if (onLinked_)
            onLinked_();
    }
}

QString DesktopLinkScreenModel::phase() const {
    if (!linker_)
        return QStringLiteral("starting");
    switch (linker_->phase()) {
    case DesktopLinker::Phase::starting:
        return QStringLiteral("starting");
    case DesktopLinker::Phase::showing:
        return QStringLiteral("showing");
    case DesktopLinker::Phase::linking:
        return QStringLiteral("linking");
    case DesktopLinker::Phase::linked:
        return QStringLiteral("linked");
    }
    return {};
}

// An unexpected end overrules the phase, which may still say showing. The check for a current code
// is what lets code() dereference it.
bool DesktopLinkScreenModel::showQr() const {
    return linker_ && !linker_->endedUnexpectedly() &&
           linker_->phase() == DesktopLinker::Phase::showing && linker_->current().has_value();
}

QString DesktopLinkScreenModel::code() const {
    return showQr() ? linker_->current()->code() : QString();
}

// The linked phase counts as well, so the ring stays up after success until the owner moves on.
bool DesktopLinkScreenModel::showLinking() const {
    return linker_ && !linker_->endedUnexpectedly() &&
           (linker_->phase() == DesktopLinker::Phase::linking ||
            linker_->phase() == DesktopLinker::Phase::linked);
}

// A code or the linking ring takes precedence, so trouble reported during either stays hidden
// until it goes.
bool DesktopLinkScreenModel::showTrouble() const {
    return !showQr() && !showLinking() && !troubleText().isEmpty();
}

// An empty text means there is no trouble to show; showTrouble() relies on that. An unexpected end
// comes before whatever trouble the linker itself reports.
QString DesktopLinkScreenModel::troubleText() const {
    if (!linker_)
        return {};
    if (linker_->endedUnexpectedly())
        return onboardingTexts().errorGeneric();
    switch (linker_->trouble()) {
    case DesktopLinker::Trouble::none:
        return {};
    case DesktopLinker::Trouble::noKeyring:
        return onboardingTexts().desktopLinkNoKeyring();
    case DesktopLinker::Trouble::offline:
        return onboardingTexts().desktopLinkOffline();
    case DesktopLinker::Trouble::off:
        return onboardingTexts().desktopLinkOff();
    case DesktopLinker::Trouble::tooMany:
        return onboardingTexts().desktopLinkTooMany();
    case DesktopLinker::Trouble::failed:
        return onboardingTexts().desktopLinkFailed();
    }
    return {};
}

// Covers what the others leave over, such as the showing phase before a code exists.
bool DesktopLinkScreenModel::showSpinner() const {
    return !showQr() && !showLinking() && !showTrouble();
}

// Only an unexpected end offers this retry. A trouble such as offline shows its text without it,
// and the restore retry is a separate flag fixed at construction.
bool DesktopLinkScreenModel::showLinkRetry() const {
    return linker_ && linker_->endedUnexpectedly();
}

// The texts from here on are constant properties, so unlike troubleText() they are not read again
// when `changed` is emitted.
QString DesktopLinkScreenModel::title() const {
    return onboardingTexts().desktopLinkTitle();
}
QString DesktopLinkScreenModel::step1() const {
    return onboardingTexts().desktopLinkStep1();
}
QString DesktopLinkScreenModel::step2() const {
    return onboardingTexts().desktopLinkStep2();
}
QString DesktopLinkScreenModel::step3() const {
    return onboardingTexts().desktopLinkStep3();
}
QString DesktopLinkScreenModel::history() const {
    return onboardingTexts().desktopLinkHistory();
}
QString DesktopLinkScreenModel::noAccount() const {
    return onboardingTexts().desktopLinkNoAccount();
}
QString DesktopLinkScreenModel::linkingText() const {
    return onboardingTexts().desktopLinking();
}
QString DesktopLinkScreenModel::tryAgain() const {
    return onboardingTexts().tryAgain();
}

// The columns and the gap need 380 + 48 + 280 = 708, and a width of exactly 708 is enough.
bool DesktopLinkScreenModel::sideBySide(double width) {
    return width >= kInstructionWidth + kGap + kSquare;
}

// A width of 300 gives 300, 700 gives the 380 of the single column, and 708 or more gives 708. The
// cap of 820 takes effect only if the parts grow beyond it.
double DesktopLinkScreenModel::contentWidth(double width) {
    if (!sideBySide(width))
        return std::min(width, kInstructionWidth);
    return std::min(kMaxWidth, kInstructionWidth + kGap + kSquare);
}

// Serves both retry cases and changes nothing in the model; the owner knows which one applies.
// Without a callback it does nothing.
void DesktopLinkScreenModel::retry() {
    if (onRetry_)
        onRetry_();
}

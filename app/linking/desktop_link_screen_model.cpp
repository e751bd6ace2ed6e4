#include "linking/desktop_link_screen_model.h"

#include "linking/desktop_linker.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>

// English texts until the onboarding catalogue carries them.
namespace texts {
const char* const kTitle = "Use Varnok on this computer";
const char* const kStep1 = "Open Varnok on your phone.";
const char* const kStep2 = "Go to Me → Settings → Devices → Link a computer.";
const char* const kStep3 = "Point your phone at this code.";
const char* const kHistory = "Messages from before you link this computer stay on your phone.";
const char* const kNoAccount = "No account yet? Create one in Varnok on your phone first.";
const char* const kLinking = "Linking…";
const char* const kOffline = "No connection. Trying again…";
const char* const kOff = "Linking computers is turned off for now. Trying again in a minute.";
const char* const kTooMany = "This account already has 4 computers. Unlink one on your phone.";
const char* const kFailed = "Something went wrong. A new code comes in a moment.";
const char* const kNoKeyring =
    "This computer has no keyring to keep Varnok's key safe. On Linux, install and unlock GNOME "
    "Keyring or KWallet, then start Varnok again.";
const char* const kGeneric = "Something went wrong. Try again.";
const char* const kTryAgain = "Try again";
} // namespace texts

DesktopLinkScreenModel::DesktopLinkScreenModel(DesktopLinker* linker,
                                               std::function<void()> onLinked,
                                               std::function<void()> onRetry, bool restoreRetry,
                                               QObject* parent)
    : QObject(parent)
    , linker_(linker)
    , onLinked_(std::move(onLinked))
    , onRetry_(std::move(onRetry))
    , restoreRetry_(restoreRetry) {
    if (!linker_)
        return;
    connect(linker_, &DesktopLinker::changed, this, &DesktopLinkScreenModel::onLinkerChanged);
    connect(linker_, &QObject::destroyed, this, &DesktopLinkScreenModel::changed);
    // The loop's end is awaited by the owner; the screen only starts it.
    auto loop = linker_->start();
    detach(this, std::move(loop), QStringLiteral("desktop link screen"));
}

DesktopLinkScreenModel::~DesktopLinkScreenModel() = default;

void DesktopLinkScreenModel::onLinkerChanged() {
    emit changed();
    if (linker_ && linker_->phase() == DesktopLinker::Phase::linked && !linkedRun_) {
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

bool DesktopLinkScreenModel::showQr() const {
    return linker_ && !linker_->endedUnexpectedly() &&
           linker_->phase() == DesktopLinker::Phase::showing && linker_->current().has_value();
}

QString DesktopLinkScreenModel::code() const {
    return showQr() ? linker_->current()->code() : QString();
}

bool DesktopLinkScreenModel::showLinking() const {
    return linker_ && !linker_->endedUnexpectedly() &&
           (linker_->phase() == DesktopLinker::Phase::linking ||
            linker_->phase() == DesktopLinker::Phase::linked);
}

bool DesktopLinkScreenModel::showTrouble() const {
    return !showQr() && !showLinking() && !troubleText().isEmpty();
}

QString DesktopLinkScreenModel::troubleText() const {
    if (!linker_)
        return {};
    if (linker_->endedUnexpectedly())
        return QString::fromUtf8(texts::kGeneric);
    switch (linker_->trouble()) {
    case DesktopLinker::Trouble::none:
        return {};
    case DesktopLinker::Trouble::noKeyring:
        return QString::fromUtf8(texts::kNoKeyring);
    case DesktopLinker::Trouble::offline:
        return QString::fromUtf8(texts::kOffline);
    case DesktopLinker::Trouble::off:
        return QString::fromUtf8(texts::kOff);
    case DesktopLinker::Trouble::tooMany:
        return QString::fromUtf8(texts::kTooMany);
    case DesktopLinker::Trouble::failed:
        return QString::fromUtf8(texts::kFailed);
    }
    return {};
}

bool DesktopLinkScreenModel::showSpinner() const {
    return !showQr() && !showLinking() && !showTrouble();
}

bool DesktopLinkScreenModel::showLinkRetry() const {
    return linker_ && linker_->endedUnexpectedly();
}

QString DesktopLinkScreenModel::title() const {
    return QString::fromUtf8(texts::kTitle);
}
QString DesktopLinkScreenModel::step1() const {
    return QString::fromUtf8(texts::kStep1);
}
QString DesktopLinkScreenModel::step2() const {
    return QString::fromUtf8(texts::kStep2);
}
QString DesktopLinkScreenModel::step3() const {
    return QString::fromUtf8(texts::kStep3);
}
QString DesktopLinkScreenModel::history() const {
    return QString::fromUtf8(texts::kHistory);
}
QString DesktopLinkScreenModel::noAccount() const {
    return QString::fromUtf8(texts::kNoAccount);
}
QString DesktopLinkScreenModel::linkingText() const {
    return QString::fromUtf8(texts::kLinking);
}
QString DesktopLinkScreenModel::tryAgain() const {
    return QString::fromUtf8(texts::kTryAgain);
}

bool DesktopLinkScreenModel::sideBySide(double width) {
    return width >= kInstructionWidth + kGap + kSquare;
}

double DesktopLinkScreenModel::contentWidth(double width) {
    if (!sideBySide(width))
        return std::min(width, kInstructionWidth);
    return std::min(kMaxWidth, kInstructionWidth + kGap + kSquare);
}

void DesktopLinkScreenModel::retry() {
    if (onRetry_)
        onRetry_();
}
